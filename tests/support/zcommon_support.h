// The GoogleTest side of the support for everything that calls zCommon: the fixture every such
// test starts from, a slot that releases its chain, owners of what zCommon hands out, and reading
// a file through zCommon.
#ifndef VEQ_TESTS_ZCOMMON_SUPPORT_H
#define VEQ_TESTS_ZCOMMON_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "zcommon.h"

namespace veqtest {

// Whether the zCommon built with the tests is the strict one: it keeps only what a host's
// zCommon promises (32-bit positions among other things), so a test of a property beyond those
// promises skips there with this reason.
#if defined(ZCOMMON_STRICT)
inline constexpr bool kStrictZCommon = true;
#else
inline constexpr bool kStrictZCommon = false;
#endif
inline constexpr const char* kBeyondTwoGibibytes =
    "files over 2 GiB need 64-bit positions, which the strict zCommon does not have";
inline constexpr const char* kOwnFormatter =
    "a test of the stand-in's own formatter, whose conversions the strict zCommon refuses";

// A test that calls zCommon: nothing injected at its start and end, a fresh folder, and a
// preferences file of its own, "preferences" in that folder (named, not yet created).
class ZCommonTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const fs::path& preferences() const { return preferences_.path(); }

    TempFolder folder;

  private:
    PreferencesFile preferences_{folder / "preferences"};
};

// Releases a slot's chain at the end of a scope and reads it on request.
class Slot {
  public:
    Slot() = default;
    ~Slot() { standin_ReleaseErrorReport(report_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    zerr_ErrorReport** operator&() { return &report_; }
    zerr_ErrorReport* get() const { return report_; }
    // Puts a chain into the slot, as an earlier failure would have.
    void hold(zerr_ErrorReport* report);
    bool empty() const { return report_ == nullptr; }
    // The chain, newest first; the slot is empty afterwards.
    std::vector<Report> take();

  private:
    zerr_ErrorReport* report_ = nullptr;
};

// The slot holds exactly one report, made by operation, severity 1, whose message contains every
// one of the given pieces; the slot is emptied.
void expect_one_report(Slot& slot, std::u16string_view operation,
                       const std::vector<std::u16string>& pieces = {});

// Owns a string handed out by zCommon.
struct OwnedText {
    char16_t* text = nullptr;
    explicit OwnedText(char16_t* t) : text(t) {}
    ~OwnedText() { zmsc_HeapFreeEx(&text); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
};

// Deletes a list handed out by zCommon, as a host does: never a null list, always with a slot.
void delete_list(zstr_StringList* list);

// Owns a list handed out by zCommon.
struct OwnedList {
    zstr_StringList* list = nullptr;
    explicit OwnedList(zstr_StringList* l) : list(l) {}
    ~OwnedList() { delete_list(list); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
};

// The entries of a list as UTF-8, a null entry shown as "<null>".
std::vector<std::string> entries(const zstr_StringList* list);

// Reads the whole file through zfio_Fgets with buffers of count units.
std::u16string read_all(zfio_File* file, int count);
// Opens path in mode, reads it all with buffers of count units, closes it.
std::u16string read_file(const fs::path& path, const char16_t* mode, int count = 4096);

// The decodings of the line reader that tests force in turn (ztst_SetLineDecoding): today's
// line-by-line reading, and decoding ahead with each transcoder.
inline const auto kLineDecodings =
    ::testing::Values("line-by-line", "one-character", "avx2", "avx512");
// A test name's part for a decoding ("line_by_line").
std::string line_decoding_name(const ::testing::TestParamInfo<const char*>& info);

}  // namespace veqtest

#endif
