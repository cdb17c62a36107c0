// The lock a handle opened for appending holds until its close: a second appender waits for it,
// at most a bounded time; readers, FIFOs and devices never meet it.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "zcommon_support.h"

namespace {

using veqtest::path16;
using veqtest::Slot;
using veqtest::utf8;
using veqtest::fs::path;
using namespace std::chrono_literals;

// Long enough that an open made to wait for it would be seen waiting: the checks below give an
// open 10 seconds before they call it blocked.
constexpr int64_t kLongWaitMs = 60'000;
constexpr auto kBlocked = 10s;

class AppendLocks : public veqtest::ZCommonTest {
  protected:
    void TearDown() override {
        ztst_SetAppendLockWait(-1);
        ZCommonTest::TearDown();
    }
    zfio_File* open(const path& file, const char16_t* mode) {
        Slot slot;
        zfio_File* opened = zfio_Open(path16(file).c_str(), mode, &slot);
        EXPECT_NE(opened, nullptr) << utf8(mode) << veqtest::describe(slot.take());
        return opened;
    }
    void write(zfio_File* file, const char16_t* text) {
        Slot slot;
        EXPECT_GE(zfio_FileWriteFormatted(file, u"%s", &slot, text), 0)
            << veqtest::describe(slot.take());
    }
    void close(zfio_File* file) {
        Slot slot;
        EXPECT_EQ(zfio_Close(file, &slot), 0) << veqtest::describe(slot.take());
    }
    // Opens file in mode, writes text and closes it, on a thread of its own.
    std::future<void> append_later(const path& file, const char16_t* mode, const char16_t* text) {
        return std::async(std::launch::async, [this, file, mode, text] {
            zfio_File* opened = open(file, mode);
            if (opened == nullptr) return;
            write(opened, text);
            close(opened);
        });
    }
};

#ifndef _WIN32
// Whether a descriptor of the test's own, on a new open file description of name, could take an
// exclusive flock without waiting; errno says why not.
bool free_for_flock(const path& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return taken;
}
#endif

// Held from the open to the close, also a close that fails on purpose: its handle goes anyway.
TEST_F(AppendLocks, AnAppendHandleHoldsTheLockUntilItsClose) {
#ifdef _WIN32
    GTEST_SKIP() << "checked with flock, which Windows lacks; the other tests cover its lock";
#else
    const path file = folder / "history.sch";
    struct Case {
        const char16_t* mode;
        bool close_fails;
    };
    for (const Case c : {Case{u"a", false}, Case{u"ab", false}, Case{u"ab", true}}) {
        SCOPED_TRACE(utf8(c.mode) + (c.close_fails ? " with a failed close" : ""));
        zfio_File* opened = open(file, c.mode);
        ASSERT_NE(opened, nullptr);
        EXPECT_FALSE(free_for_flock(file));
        EXPECT_EQ(errno, EWOULDBLOCK) << std::strerror(errno);
        if (c.close_fails) {
            ASSERT_EQ(ztst_SetFailures("zfio_Close"), 0);
            Slot slot;
            zfio_Close(opened, &slot);
            veqtest::expect_one_report(slot, u"zfio_Close");
            ztst_SetFailures("");
        } else {
            close(opened);
        }
        EXPECT_TRUE(free_for_flock(file)) << std::strerror(errno);
    }
#endif
}

// The second appender's line comes after the first's whole line, though the first paused in the
// middle of it; the second's open was still waiting then.
TEST_F(AppendLocks, ASecondAppenderWaitsForTheFirstsClose) {
    ztst_SetAppendLockWait(kLongWaitMs);
    const path file = folder / "history.sch";
    for (const char16_t* second_mode : {u"a", u"ab"}) {
        SCOPED_TRACE(utf8(second_mode));
        veqtest::write_bytes(file, "");
        zfio_File* first = open(file, u"ab");
        ASSERT_NE(first, nullptr);
        write(first, u"| first entry, ");
        std::future<void> second = append_later(file, second_mode, u"| second entry\n");
        EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
        write(first, u"its end\n");
        close(first);
        ASSERT_EQ(second.wait_for(kBlocked), std::future_status::ready);
        second.get();
        // Text mode ("a") writes the platform's line end.
        const std::string second_end =
            std::u16string(second_mode) == u"a" ? veqtest::text_line_end() : "\n";
        EXPECT_EQ(veqtest::read_bytes(file), "| first entry, its end\n| second entry" + second_end);
    }
    EXPECT_EQ(ztst_AppendLockWaitsGivenUp(), 0);
}

// A holder that keeps the lock past the longest wait delays the next appender but never stops
// it: that one goes on without the lock, and its line is written whole.
TEST_F(AppendLocks, AnAppenderGoesOnWithoutTheLockOnceTheWaitIsOver) {
    ztst_SetAppendLockWait(100);
    const path file = folder / "history.sch";
    const int64_t given_up = ztst_AppendLockWaitsGivenUp();
    zfio_File* holder = open(file, u"ab");
    ASSERT_NE(holder, nullptr);
    std::future<void> late = append_later(file, u"ab", u"| late entry\n");
    ASSERT_EQ(late.wait_for(kBlocked), std::future_status::ready) << "the wait never ended";
    late.get();
    EXPECT_EQ(ztst_AppendLockWaitsGivenUp(), given_up + 1);
    write(holder, u"| held entry\n");
    close(holder);
    EXPECT_EQ(veqtest::read_bytes(file), "| late entry\n| held entry\n");
}

// Readers take no lock, and an appender's lock never keeps them out: a reader opened beside an
// appender, and one opened before it, read what is written, and neither delays the appender.
TEST_F(AppendLocks, ReadersNeitherTakeNorMeetTheLock) {
    ztst_SetAppendLockWait(kLongWaitMs);
    const path file = folder / "history.sch";
    veqtest::write_bytes(file, "| written before\n");
    for (const char16_t* mode : {u"r", u"rb"}) {
        SCOPED_TRACE(utf8(mode));
        zfio_File* reader_before = open(file, mode);
        ASSERT_NE(reader_before, nullptr);
        auto appending = std::async(std::launch::async, [&] { return open(file, u"ab"); });
        ASSERT_EQ(appending.wait_for(kBlocked), std::future_status::ready)
            << "a reader kept the appender waiting";
        zfio_File* appender = appending.get();
        ASSERT_NE(appender, nullptr);
        auto reading =
            std::async(std::launch::async, [&] { return veqtest::read_file(file, mode); });
        ASSERT_EQ(reading.wait_for(kBlocked), std::future_status::ready)
            << "the appender's lock kept a reader out";
        EXPECT_EQ(reading.get(), u"| written before\n");
        EXPECT_EQ(veqtest::read_all(reader_before, 4096), u"| written before\n");
        close(reader_before);
        close(appender);
    }
#ifndef _WIN32
    zfio_File* reader = open(file, u"rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(free_for_flock(file)) << std::strerror(errno);
    close(reader);
#endif
}

// /dev/null and a FIFO with a reader take appends as before, and are never locked: appenders of
// them at the same time all go on.
TEST_F(AppendLocks, DevicesAndFifosAreNeverLocked) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /dev exist on POSIX systems only";
#else
    ztst_SetAppendLockWait(kLongWaitMs);
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    for (const path& special : {path("/dev/null"), fifo}) {
        SCOPED_TRACE(special.string());
        zfio_File* first = open(special, u"ab");
        ASSERT_NE(first, nullptr);
        // flock may be refused outright on such a file; only a held lock would make it wait.
        EXPECT_TRUE(free_for_flock(special) || errno != EWOULDBLOCK) << "it was locked";
        std::future<void> second = append_later(special, u"a", u"second\n");
        ASSERT_EQ(second.wait_for(kBlocked), std::future_status::ready) << "it was locked";
        second.get();
        write(first, u"first\n");
        close(first);
    }
    char got[64] = {};
    const ssize_t n = ::read(reader, got, sizeof got - 1);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "second\nfirst\n");
    ::close(reader);
#endif
}

}  // namespace
