// Whole-file operations: rename and copy that never replace a target, byte-exact copies made
// beside the target and renamed into place, partial copies cleaned up, the copy's permission
// bits, sources that are no regular file, existence tests, directories and deletion.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "subprocess.h"
#include "zcommon_support.h"

namespace {

using veqtest::path16;
using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::write_bytes;
using veqtest::fs::path;

class Filesystem : public veqtest::ZCommonTest {
  protected:
    std::u16string at(const std::string& name) const { return path16(folder / name); }
    // The names in the test folder (the preferences file is never made by these tests).
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : veqtest::fs::directory_iterator(folder.path())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
};

// Bytes that no text conversion would keep: NUL, lone CR and LF, invalid UTF-8, a byte-order mark.
std::string awkward_bytes(size_t size) {
    std::string bytes(
        "\xEF\xBB\xBF"
        "a\0b\r\n\r\xFF\xFE\x80\xC0\xAF\n\x1A",
        16);
    for (size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
    return bytes;
}

TEST_F(Filesystem, RenameMovesAFileAndNeverReplacesATarget) {
    write_bytes(folder / "source", "source bytes");
    write_bytes(folder / "target", "target bytes\r\n");
    EXPECT_NE(zfio_Frename(at("source").c_str(), at("target").c_str()), 0);
    EXPECT_EQ(read_bytes(folder / "target"), "target bytes\r\n");
    EXPECT_EQ(read_bytes(folder / "source"), "source bytes");

    EXPECT_EQ(zfio_Frename(at("source").c_str(), at("moved \u00E9").c_str()), 0);
    EXPECT_FALSE(veqtest::fs::exists(folder / "source"));
    EXPECT_EQ(read_bytes(folder / "moved \u00E9"), "source bytes");

    veqtest::fs::create_directory(folder / "dir");
    EXPECT_NE(zfio_Frename(at("moved \u00E9").c_str(), at("dir").c_str()), 0);
    EXPECT_TRUE(veqtest::fs::is_empty(folder / "dir"));
    EXPECT_EQ(read_bytes(folder / "moved \u00E9"), "source bytes");

    EXPECT_NE(zfio_Frename(at("source").c_str(), at("other").c_str()), 0);  // source now gone
    EXPECT_FALSE(veqtest::fs::exists(folder / "other"));
}

TEST_F(Filesystem, CopyCopiesEveryByte) {
    for (size_t size : {size_t{0}, size_t{16}, size_t{70000}, size_t{1} << 20}) {
        std::string bytes = size == 0 ? std::string() : awkward_bytes(size);
        write_bytes(folder / "source", bytes);
        veqtest::fs::remove(folder / "copy \u20AC");
        Slot slot;
        ASSERT_EQ(
            zfio_FileCopy(at("source").c_str(), at("copy \u20AC").c_str(), nullptr, nullptr, &slot),
            0)
            << veqtest::describe(slot.take());
        EXPECT_TRUE(read_bytes(folder / "copy \u20AC") == bytes) << "size " << size;
        EXPECT_TRUE(read_bytes(folder / "source") == bytes);
        // The temporary file it was written to has become the copy.
        EXPECT_EQ(names(), (std::set<std::string>{"source", "copy \u20AC"}));
    }
}

TEST_F(Filesystem, CopyRefusesAnExistingTargetAndBadArguments) {
    write_bytes(folder / "source", "new");
    write_bytes(folder / "target", awkward_bytes(100));
    veqtest::fs::create_directory(folder / "dir");
    Slot slot;
    EXPECT_EQ(zfio_FileCopy(at("source").c_str(), at("target").c_str(), nullptr, nullptr, &slot),
              -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy",
                               {u"Cannot copy " + at("source") + u" to " + at("target") + u": "});
    EXPECT_EQ(read_bytes(folder / "target"), awkward_bytes(100));
    EXPECT_EQ(read_bytes(folder / "source"), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"source", "target", "dir"}));

    EXPECT_EQ(zfio_FileCopy(at("source").c_str(), at("dir").c_str(), nullptr, nullptr, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy");
    EXPECT_TRUE(veqtest::fs::is_empty(folder / "dir"));

    int reserved = 0;
    const std::pair<void*, void*> reserved_arguments[] = {{&reserved, nullptr},
                                                          {nullptr, &reserved}};
    for (const auto& [first, second] : reserved_arguments) {
        EXPECT_EQ(zfio_FileCopy(at("source").c_str(), at("copy").c_str(), first, second, &slot),
                  -1);
        veqtest::expect_one_report(slot, u"zfio_FileCopy");
    }
    EXPECT_EQ(zfio_FileCopy(at("missing").c_str(), at("copy").c_str(), nullptr, nullptr, &slot),
              -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy", {u"missing"});
    EXPECT_EQ(zfio_FileCopy(at("dir").c_str(), at("copy").c_str(), nullptr, nullptr, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy");
    EXPECT_FALSE(veqtest::fs::exists(folder / "copy"));
}

TEST_F(Filesystem, ACopyFailingPartWayLeavesNoTarget) {
    if (const auto reason = veqtest::file_size_limit_unavailable()) GTEST_SKIP() << *reason;
    write_bytes(folder / "source", awkward_bytes(1 << 20));
    Slot slot;
    int result = 0;
    {
        const veqtest::FileSizeLimit limit(std::uintmax_t{64} * 1024);
        result = zfio_FileCopy(at("source").c_str(), at("copy").c_str(), nullptr, nullptr, &slot);
    }
    EXPECT_EQ(result, -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy",
                               {u"Cannot copy " + at("source") + u" to " + at("copy") + u": " +
                                veqtest::utf16(std::strerror(EFBIG))});
    // Neither the copy nor the temporary file it was being written to is left.
    EXPECT_EQ(names(), std::set<std::string>{"source"});
    EXPECT_EQ(veqtest::fs::file_size(folder / "source"), 1u << 20);
}

#ifndef _WIN32
// Sets the process's umask while the value lives.
class Umask {
  public:
    explicit Umask(mode_t mask) : earlier_(::umask(mask)) {}
    ~Umask() { ::umask(earlier_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t earlier_;
};
#endif

// The copy has the source's permission bits less the umask, as a new file asking for them gets:
// an owner-only file stays owner-only. Set-user-ID and the like are not copied.
TEST_F(Filesystem, ACopyHasTheSourcesPermissionBitsLessTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits";
#else
    struct Case {
        mode_t source;
        mode_t mask;
        mode_t copy;
    };
    const Case cases[] = {
        {0600, 022, 0600}, {0644, 022, 0644}, {0755, 022, 0755},  {0444, 022, 0444},
        {0666, 027, 0640}, {0777, 077, 0700}, {04755, 022, 0755}, {0640, 0, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " under umask " + std::to_string(c.mask));
        write_bytes(folder / "source", "bytes");
        ASSERT_EQ(::chmod((folder / "source").c_str(), c.source), 0) << std::strerror(errno);
        veqtest::fs::remove(folder / "copy");
        Slot slot;
        {
            const Umask mask(c.mask);
            ASSERT_EQ(
                zfio_FileCopy(at("source").c_str(), at("copy").c_str(), nullptr, nullptr, &slot), 0)
                << veqtest::describe(slot.take());
            // The copy read the umask and left it as it was.
            EXPECT_EQ(::umask(c.mask), c.mask);
        }
        struct stat status {};
        ASSERT_EQ(::stat((folder / "copy").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.copy)
            << "octal " << std::oct << (status.st_mode & 07777);
        EXPECT_EQ(read_bytes(folder / "copy"), "bytes");
        ::chmod((folder / "source").c_str(), 0644);
    }
#endif
}

// The umask is read from /proc/self/status; where that file is missing, cut short or holds no
// usable "Umask:" line (a chroot or a container without /proc), it is read from the system
// instead. Either way the copy gets the source's bits less the umask. Each case runs veqhost's
// copy in a mount namespace of its own whose /proc is an empty file system, holding the given
// status file (none for nullopt).
TEST_F(Filesystem, ACopyFindsTheUmaskAlsoWithoutAUsableProcFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no permission bits";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run a program without /proc";
#else
    if (const auto reason = veqtest::posix_shell_unavailable()) GTEST_SKIP() << *reason;
    const std::u16string probe = u"unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null";
    if (veqtest::run_process("/bin/sh", {u"-c", probe}).exit_code != 0) {
        GTEST_SKIP() << "no mount namespace with a file system of its own may be made here";
    }
    const std::u16string script =
        u"mount -t tmpfs none /proc || exit 99\n"
        u"if [ -n \"$1\" ]; then mkdir /proc/self && printf '%s' \"$1\" >/proc/self/status; fi\n"
        u"umask 027\n"
        u"exec \"$2\" --library \"$3\" call veqfcopy \"$4\" \"$5\"\n";
    const std::string padding(5000, '#');
    const std::optional<std::string> statuses[] = {
        std::nullopt,
        "Name:\tveqhost\nUmask:\t0027\n",
        "Name:\tveqhost\nUmask:  0027\n",
        "Name:\tveqhost\nUmask:\t0027",
        "Name:\tveqhost\nUmask:\t12x\n",
        "Name:\tveqhost\nUmask:\n",
        "Name:\tveqhost\nState:\tR\n",
        "Name:\tveqhost",
        "Name:\t" + padding + "\nUmask:\t0027\n",
    };
    write_bytes(folder / "source", "bytes");
    ASSERT_EQ(::chmod((folder / "source").c_str(), 0666), 0) << std::strerror(errno);
    const path library = veqtest::program_folder() / veqtest::shared_library_file("veqappfuncs");
    for (const auto& status : statuses) {
        SCOPED_TRACE(veqtest::escaped(status.value_or("no status file")).substr(0, 40));
        veqtest::fs::remove(folder / "copy");
        const veqtest::ProcessResult result = veqtest::run_process(
            "/bin/sh",
            {u"-c", u"exec unshare -m --propagation private sh -c \"$0\" sh \"$@\"", script,
             veqtest::utf16(status.value_or("")), path16(veqtest::veqhost_path()), path16(library),
             at("source"), at("copy")},
            // The loader finds the libraries beside a program through /proc, which is empty.
            {{"LD_LIBRARY_PATH", path16(veqtest::program_folder())}});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        struct stat copied {};
        ASSERT_EQ(::stat((folder / "copy").c_str(), &copied), 0);
        EXPECT_EQ(copied.st_mode & 07777, 0640u)
            << "octal " << std::oct << (copied.st_mode & 07777);
        EXPECT_EQ(read_bytes(folder / "copy"), "bytes");
    }
#endif
}

// A FIFO or a device is never copied: it would wait for a writer, or never end. A copy that
// waited for the FIFO's writer is released after ten seconds by a writer that closes at once, and
// fails the test.
TEST_F(Filesystem, CopyRefusesASourceThatIsNoRegularFile) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /dev exist on POSIX systems only";
#else
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    // /dev/null rather than /dev/zero: should it be copied after all, the copy is empty.
    for (const std::u16string& source : {at("pipe"), std::u16string(u"/dev/null")}) {
        SCOPED_TRACE(veqtest::utf8(source));
        Slot slot;
        auto copying = std::async(std::launch::async, [&] {
            return zfio_FileCopy(source.c_str(), at("copy").c_str(), nullptr, nullptr, &slot);
        });
        if (copying.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            copying.wait();
            FAIL() << "the copy waited for a writer";
        }
        EXPECT_EQ(copying.get(), -1);
        veqtest::expect_one_report(
            slot, u"zfio_FileCopy",
            {u"Cannot copy " + source + u" to " + at("copy") + u": not a regular file"});
        EXPECT_EQ(names(), std::set<std::string>{"pipe"});
    }
#endif
}

// A target whose name leaves no room for the temporary file's suffix (most systems allow 255
// bytes a name) is copied all the same, straight to its name.
TEST_F(Filesystem, ACopyToANameWithoutRoomForTheSuffixIsMadeAllTheSame) {
    write_bytes(folder / "source", awkward_bytes(70000));
    const std::string name(250, 'n');
    Slot slot;
    ASSERT_EQ(zfio_FileCopy(at("source").c_str(), at(name).c_str(), nullptr, nullptr, &slot), 0)
        << veqtest::describe(slot.take());
    EXPECT_EQ(read_bytes(folder / name), awkward_bytes(70000));
    EXPECT_EQ(names(), (std::set<std::string>{"source", name}));
}

// A target that names no file (empty, or ending in a separator) is refused, and nothing is made.
TEST_F(Filesystem, CopyRefusesATargetThatNamesNoFile) {
    write_bytes(folder / "source", "bytes");
    veqtest::fs::create_directory(folder / "dir");
    for (const std::u16string& target : {std::u16string(), at("dir") + u"/", at("new") + u"/"}) {
        SCOPED_TRACE(veqtest::utf8(target));
        Slot slot;
        EXPECT_EQ(zfio_FileCopy(at("source").c_str(), target.c_str(), nullptr, nullptr, &slot), -1);
        veqtest::expect_one_report(slot, u"zfio_FileCopy", {u"Cannot copy " + at("source")});
        EXPECT_EQ(names(), (std::set<std::string>{"source", "dir"}));
        EXPECT_TRUE(veqtest::fs::is_empty(folder / "dir"));
    }
}

// A source whose reads fail leaves neither a copy nor its temporary file, also where the copy is
// written straight to its name (no room for the temporary file's suffix).
TEST_F(Filesystem, ACopyWhoseSourceCannotBeReadLeavesNothing) {
    const auto unreadable = veqtest::file_whose_reads_fail();
    if (!unreadable) GTEST_SKIP() << "no file whose reads fail on this system";
    for (const std::string& name : {std::string("copy"), std::string(250, 'n')}) {
        SCOPED_TRACE(name.size());
        Slot slot;
        EXPECT_EQ(
            zfio_FileCopy(path16(*unreadable).c_str(), at(name).c_str(), nullptr, nullptr, &slot),
            -1);
        veqtest::expect_one_report(slot, u"zfio_FileCopy", {u"Cannot copy " + path16(*unreadable)});
        EXPECT_TRUE(names().empty());
    }
}

// A link at the target's name is never followed: the name exists, and the file it leads to is
// not made.
TEST_F(Filesystem, CopyNeverFollowsALinkAtTheTarget) {
    write_bytes(folder / "source", "bytes");
    if (const auto reason = veqtest::make_symlink(folder / "elsewhere", folder / "link")) {
        GTEST_SKIP() << *reason;
    }
    Slot slot;
    EXPECT_EQ(zfio_FileCopy(at("source").c_str(), at("link").c_str(), nullptr, nullptr, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy", {at("link")});
    EXPECT_EQ(names(), (std::set<std::string>{"source", "link"}));
}

// Every way through a copy closes what it opened, the source and the copy: made, refused for a
// target that exists (after the copy is written), for a source that cannot be read, or for a
// target folder that is missing (after the source is open).
TEST_F(Filesystem, NoCopyLeavesAFileOpen) {
    const std::optional<size_t> before = veqtest::open_file_count();
    if (!before) GTEST_SKIP() << "this system does not tell how many files a process holds open";
    write_bytes(folder / "source", "bytes");
    write_bytes(folder / "taken", "x");
    veqtest::fs::create_directory(folder / "folder");
    const struct {
        const char* source;
        const char* target;
        int result;
    } copies[] = {
        {"source", "copy", 0},   {"source", "taken", -1},        {"missing", "other", -1},
        {"folder", "other", -1}, {"source", "missing/copy", -1},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        Slot slot;
        EXPECT_EQ(
            zfio_FileCopy(at(c.source).c_str(), at(c.target).c_str(), nullptr, nullptr, &slot),
            c.result);
        EXPECT_EQ(veqtest::open_file_count(), before);
    }
    EXPECT_EQ(read_bytes(folder / "copy"), "bytes");
}

TEST_F(Filesystem, ExistenceTests) {
    write_bytes(folder / "file", "x");
    veqtest::fs::create_directory(folder / "dir");
    struct Case {
        std::string name;
        int is_file;
        int exists;
    };
    const Case cases[] = {
        {"file", 1, 1}, {"dir", 0, 1}, {"missing", 0, 0}, {"missing/below", 0, 0}};
    for (const Case& c : cases) {
        Slot slot;
        EXPECT_EQ(zfio_FileExists(at(c.name).c_str(), &slot) != 0, c.is_file != 0) << c.name;
        EXPECT_EQ(zfio_FileNameExistAsFileOrDir(at(c.name).c_str(), &slot) != 0, c.exists != 0)
            << c.name;
        EXPECT_TRUE(slot.empty()) << c.name << veqtest::describe(slot.take());
    }
}

TEST_F(Filesystem, MakeDirCreatesMissingParentsAndRefusesAnExistingDirectory) {
    Slot slot;
    EXPECT_EQ(zfio_MakeDir(at("a/b \u00E9/c").c_str(), 0755, &slot), 0)
        << veqtest::describe(slot.take());
    EXPECT_TRUE(veqtest::fs::is_directory(folder / "a/b \u00E9/c"));
    EXPECT_EQ(zfio_MakeDir(at("a/b \u00E9/c").c_str(), 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir", {u"c"});
    EXPECT_EQ(zfio_MakeDir(at("a").c_str(), 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir");

    write_bytes(folder / "file", "x");
    EXPECT_EQ(zfio_MakeDir(at("file").c_str(), 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir");
    EXPECT_EQ(zfio_MakeDir(at("file/below").c_str(), 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir");
    EXPECT_EQ(read_bytes(folder / "file"), "x");
}

// Doubled and trailing separators name the same directories; an empty name names none.
TEST_F(Filesystem, MakeDirTakesAnySeparatorsAndRefusesAnEmptyName) {
    Slot slot;
    EXPECT_EQ(zfio_MakeDir((at("a") + u"//b///c//").c_str(), 0755, &slot), 0)
        << veqtest::describe(slot.take());
    EXPECT_TRUE(veqtest::fs::is_directory(folder / "a/b/c"));
    EXPECT_EQ(names(), std::set<std::string>{"a"});
    EXPECT_EQ(zfio_MakeDir(u"", 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir", {u"Cannot make directory : "});
}

// A parent that is a link to nowhere cannot be made: the link is never replaced by a directory.
TEST_F(Filesystem, MakeDirBelowALinkToNowhereFails) {
    if (const auto reason = veqtest::make_symlink(folder / "nowhere" / "deeper", folder / "link")) {
        GTEST_SKIP() << *reason;
    }
    Slot slot;
    EXPECT_EQ(zfio_MakeDir(at("link/a/b").c_str(), 0755, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_MakeDir",
                               {u"Cannot make directory " + at("link/a/b") + u": " +
                                veqtest::utf16(std::strerror(ENOENT))});
    EXPECT_EQ(names(), std::set<std::string>{"link"});
    EXPECT_TRUE(veqtest::fs::is_symlink(folder / "link"));
}

TEST_F(Filesystem, UnlinkDeletesFilesOnly) {
    write_bytes(folder / "file \u00E9", "x");
    veqtest::fs::create_directory(folder / "dir");
    Slot slot;
    EXPECT_EQ(zfio_FileUnlink(at("file \u00E9").c_str(), &slot), 0);
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    EXPECT_FALSE(veqtest::fs::exists(folder / "file \u00E9"));
    EXPECT_EQ(zfio_FileUnlink(at("file \u00E9").c_str(), &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_FileUnlink", {u"file \u00E9"});
    EXPECT_EQ(zfio_FileUnlink(at("dir").c_str(), &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_FileUnlink");
    EXPECT_TRUE(veqtest::fs::is_directory(folder / "dir"));
}

}  // namespace
