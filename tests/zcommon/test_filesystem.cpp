// Whole-file operations: rename and copy that never replace a target, byte-exact copies, partial
// copies cleaned up, existence tests, directories and deletion.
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
    }
}

TEST_F(Filesystem, CopyRefusesAnExistingTargetAndBadArguments) {
    write_bytes(folder / "source", "new");
    write_bytes(folder / "target", awkward_bytes(100));
    veqtest::fs::create_directory(folder / "dir");
    Slot slot;
    EXPECT_EQ(zfio_FileCopy(at("source").c_str(), at("target").c_str(), nullptr, nullptr, &slot),
              -1);
    veqtest::expect_one_report(slot, u"zfio_FileCopy", {u"target"});
    EXPECT_EQ(read_bytes(folder / "target"), awkward_bytes(100));
    EXPECT_EQ(read_bytes(folder / "source"), "new");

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
    veqtest::expect_one_report(slot, u"zfio_FileCopy");
    EXPECT_FALSE(veqtest::fs::exists(folder / "copy"));
    EXPECT_EQ(veqtest::fs::file_size(folder / "source"), 1u << 20);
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
