// FIFOs and devices given to the readers and the writers: every call answers at once, through a
// veqhost child that is killed when it does not (so a regression fails instead of hanging). A
// reader refuses anything but a regular file; a writer refuses a FIFO without a reader at once,
// and writes to /dev/null and to a FIFO that has one.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "app.h"
#include "timed_call.h"

using veqtest::call_in_time;
using veqtest::expect_refused;
using veqtest::path16;
using veqtest::utf8;

namespace {

class SpecialFiles : public veqtest::ZCommonTest {
  protected:
    // A FIFO in the test folder, or the reason this system makes none (the test then skips).
    std::optional<std::string> fifo(const std::string& name) {
        return veqtest::make_fifo(folder / name);
    }
    std::string at(const std::string& name) const { return utf8(path16(folder / name)); }
};

#ifdef _WIN32
constexpr const char* kNoDevices = "Windows has no /dev/zero or /dev/null";
#endif

// A reader and the message it reports when its file cannot be opened: "<message> FILE" when it
// names the file, else "<message>".
struct Reader {
    std::u16string function;
    bool names_the_file;
};
const Reader kReaders[] = {
    {u"veqfreadsig", false},  {u"veqfreadconfig", true}, {u"sch_getcorenv", true},
    {u"sch_getasd", true},    {u"sch_getaps", true},     {u"sch_getimg", true},
    {u"sch_getreport", true},
};

void expect_reader_refuses(const Reader& reader, const std::string& path) {
    SCOPED_TRACE(utf8(reader.function) + " of " + path);
    const auto answer = call_in_time(reader.function, {veqtest::utf16(path)});
    const std::string message =
        reader.names_the_file ? "Error opening file " + path : std::string("Error opening file");
    expect_refused(answer, utf8(reader.function), message, "zfio_Open",
                   "Cannot open file " + path + ": not a regular file");
}

TEST_F(SpecialFiles, ReadersRefuseAFifoAtOnce) {
    if (const auto reason = fifo("pipe")) GTEST_SKIP() << *reason;
    for (const Reader& reader : kReaders) expect_reader_refuses(reader, at("pipe"));
}

TEST_F(SpecialFiles, ReadersRefuseADeviceThatNeverEnds) {
#ifdef _WIN32
    GTEST_SKIP() << kNoDevices;
#else
    for (const Reader& reader : kReaders) expect_reader_refuses(reader, "/dev/zero");
#endif
}

// The preference store is read through zCommon's own open: a FIFO or a device named by
// ZCOMMON_PREFERENCES is refused, and the switch reads as off.
TEST_F(SpecialFiles, APreferenceStoreThatIsNoRegularFileIsRefusedAtOnce) {
    std::vector<std::string> stores;
    if (!fifo("preferences-pipe")) stores.push_back(at("preferences-pipe"));
#ifndef _WIN32
    stores.push_back("/dev/zero");
#endif
    if (stores.empty()) GTEST_SKIP() << "this system makes no FIFO and has no /dev/zero";
    for (const std::string& store : stores) {
        SCOPED_TRACE(store);
        const auto answer =
            call_in_time(u"GetVEQAutoEntry", {}, {{"ZCOMMON_PREFERENCES", veqtest::utf16(store)}});
        ASSERT_TRUE(answer.answered) << answer.out;
        EXPECT_EQ(answer.exit_code, 1) << answer.out;
        EXPECT_TRUE(answer.out.starts_with("result: 1 entry\n  1: 0\nreport: GetVEQAutoEntry, "))
            << answer.out;
        EXPECT_NE(answer.out.find(", severity 2: Error creating string list\n  previous: "
                                  "zpmg_GetBooleanPreference, library source line "),
                  std::string::npos)
            << answer.out;
        EXPECT_NE(answer.out.find(store + ": not a regular file\n"), std::string::npos)
            << answer.out;
    }
}

TEST_F(SpecialFiles, WritersRefuseAFifoWithoutAReaderAtOnce) {
    if (const auto reason = fifo("plot12.sch")) GTEST_SKIP() << *reason;
    ASSERT_FALSE(fifo("notes.txt"));
    const std::string no_reader = std::strerror(ENXIO);  // "No such device or address"
    {
        const auto answer = call_in_time(u"sch_create", {path16(folder / "plot12.img")});
        expect_refused(answer, "sch_create", "Error opening file " + at("plot12.sch"), "zfio_Open",
                       no_reader);
    }
    {
        const auto answer = call_in_time(u"veqfappend", {path16(folder / "notes.txt"), u"a line"});
        expect_refused(answer, "veqfappend", "Error opening file " + at("notes.txt"), "zfio_Open",
                       no_reader);
    }
    EXPECT_TRUE(veqtest::fs::is_fifo(folder / "plot12.sch"));
    EXPECT_TRUE(veqtest::fs::is_fifo(folder / "notes.txt"));
}

TEST_F(SpecialFiles, DevNullTakesAppendedLines) {
#ifdef _WIN32
    GTEST_SKIP() << kNoDevices;
#else
    // The history writers' look cannot read a device, which tells nothing: they write as well.
    for (const std::vector<std::u16string>& arguments :
         {std::vector<std::u16string>{u"veqfappend", u"/dev/null", u"a line"},
          {u"sch_param", u"/dev/null", u"p"},
          {u"sch_entry", u"/dev/null", u"STEP", u"out.asd"}}) {
        SCOPED_TRACE(veqtest::utf8(arguments[0]));
        const auto answer =
            call_in_time(arguments[0], std::vector(arguments.begin() + 1, arguments.end()));
        ASSERT_TRUE(answer.answered) << answer.out;
        EXPECT_EQ(answer.exit_code, 0) << answer.out;
        EXPECT_EQ(answer.out, "result: null\n");
    }
#endif
}

// A FIFO with a reader is written to; it cannot be positioned, so the appender's seek is reported
// as it is for any file whose seek fails, and the line is written all the same.
TEST_F(SpecialFiles, AFifoWithAReaderTakesTheLine) {
    if (const auto reason = fifo("pipe")) GTEST_SKIP() << *reason;
#ifndef _WIN32
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    // The history writers' look cannot read a FIFO, which tells nothing: they write as well.
    for (const char16_t* function : {u"veqfappend", u"sch_param"}) {
        SCOPED_TRACE(veqtest::utf8(function));
        const auto answer = call_in_time(function, {path16(folder / "pipe"), u"through the pipe"});
        ASSERT_TRUE(answer.answered) << answer.out;
        expect_refused(answer, veqtest::utf8(function), "Error accesing file", "zfio_Seek",
                       std::strerror(ESPIPE));
        EXPECT_EQ(answer.out.find("zfio_Open"), std::string::npos) << answer.out;
        char bytes[64] = {};
        const ssize_t got = ::read(reader, bytes, sizeof bytes);
        const std::string line = std::u16string(function) == u"sch_param"
                                     ? "\t>>  through the pipe\n"
                                     : "through the pipe\n";
        EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<size_t>(got) : 0), line);
    }
    ::close(reader);
#endif
}

}  // namespace

namespace {

// A FIFO whose reader keeps it open and never reads: a write longer than the pipe holds waits
// for room until the reader has taken nothing for 5 seconds, then fails with the reason, and so
// do the later writes through that handle, at once; a reader that reads, however slowly, gets
// every byte.
class FifoReaders : public SpecialFiles {
  protected:
    const std::u16string long_text = std::u16string(70000, u'a');
};

TEST_F(FifoReaders, AReaderThatNeverReadsFailsTheWriteInTime) {
    if (const auto reason = fifo("pipe")) GTEST_SKIP() << *reason;
#ifndef _WIN32
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    // Five parameter lines: the first write waits its 5 seconds, the other four fail at once.
    const std::vector<std::u16string> five = {
        path16(folder / "pipe"), long_text, long_text, long_text, long_text, long_text};
    const auto answer = call_in_time(u"sch_param", five, {}, std::chrono::seconds(15));
    ::close(reader);
    expect_refused(answer, "sch_param", "Error writing to file", "zfio_FileWriteFormatted",
                   "the reader took nothing for 5 seconds");
    EXPECT_GE(answer.took, std::chrono::seconds(4));
#endif
}

// Windows: a named pipe whose server never reads. The writers append, and an append-only handle
// of a pipe may not write to it: every writer answers at once, with the report.
TEST_F(FifoReaders, ANamedPipeNeverMakesAWriterWait) {
#ifndef _WIN32
    GTEST_SKIP() << "named pipes of \\\\.\\pipe\\ are Windows's; FIFOs are tested above";
#else
    const std::wstring name = L"\\\\.\\pipe\\veqtest-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const std::u16string pipe(name.begin(), name.end());
    for (const std::vector<std::u16string>& arguments :
         {std::vector<std::u16string>{u"veqfappend", pipe, long_text},
          {u"sch_param", pipe, long_text}}) {
        SCOPED_TRACE(utf8(arguments[0]));
        const auto answer = call_in_time(arguments[0], {arguments.begin() + 1, arguments.end()}, {},
                                         std::chrono::seconds(15));
        ASSERT_TRUE(answer.answered) << "the writer waited for the pipe's reader: killed";
        EXPECT_EQ(answer.exit_code, 1) << answer.out;
    }
    CloseHandle(server);
#endif
}

// The reader takes 8 KB every 0.9 s until the line fits in the pipe (which holds 64 KB): the
// write of a 120 000-character line (about an argument's most) takes longer than 5 seconds in
// all, but never waits that long for the reader to take a byte. Then it reads the rest at once.
TEST_F(FifoReaders, ASlowReaderGetsEveryByte) {
    if (const auto reason = fifo("pipe")) GTEST_SKIP() << *reason;
#ifndef _WIN32
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const std::u16string slow_text(120000, u'a');
    std::string got;
    std::thread slow([&] {
        char bytes[8 * 1024];
        for (int idle = 0; idle < 1000; ++idle) {  // ends when nothing came for about 5 s
            const bool slowly =
                got.size() < slow_text.size() - size_t{64} * 1024 + size_t{8} * 1024;
            std::this_thread::sleep_for(std::chrono::milliseconds(slowly ? 900 : 5));
            const ssize_t n = ::read(reader, bytes, sizeof bytes);
            if (n > 0) {
                got.append(bytes, static_cast<size_t>(n));
                idle = 0;
            }
            if (got.size() == slow_text.size() + 6) return;
        }
    });
    const auto answer = call_in_time(u"sch_param", {path16(folder / "pipe"), slow_text}, {},
                                     std::chrono::seconds(30));
    slow.join();
    ::close(reader);
    ASSERT_TRUE(answer.answered);
    // The seek of a FIFO is reported, as for every file that cannot be positioned; the write is
    // whole.
    EXPECT_EQ(answer.out.find("Error writing to file"), std::string::npos) << answer.out;
    EXPECT_EQ(got, "\t>>  " + veqtest::utf8(slow_text) + "\n");
#endif
}

}  // namespace
