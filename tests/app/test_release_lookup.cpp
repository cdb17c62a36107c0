// The reports a call makes and does not hand over are released through the stand-in zCommon's
// standin_ReleaseErrorReport, which the library finds at run time; against a zCommon without it
// the library answers the same, leaves those reports to the host and calls no other release.
#include <gtest/gtest.h>

#include "app.h"
#include "subprocess.h"

namespace {

struct ProbeRun {
    std::string release;  // "present" or "absent"
    std::string answers;  // every call's answer, the folder written as <folder>
    long long alive = -1;
};

// Runs the probe of folder (the build's own, or the one beside a zCommon without the stand-in's
// release) against the library of that folder, in a fresh folder of its own. A zCommon's
// zerr_ReleaseErrorReport that stops the process shows as a failed run, its message in err.
ProbeRun run_probe(const std::filesystem::path& folder, const veqtest::EnvironmentChanges& env) {
    veqtest::TempFolder work;
    const std::u16string work_path = veqtest::path16(work.path());
    const veqtest::ProcessResult result = veqtest::run_process(
        folder / VEQ_RELEASE_PROBE,
        {veqtest::path16(folder / VEQ_LIBRARY_FILE), veqtest::utf16(VEQ_ZCOMMON_FILE), work_path},
        env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("zerr_ReleaseErrorReport was called"), std::string::npos);
    ProbeRun run;
    std::string out = result.out;
    const std::string work_text = veqtest::utf8(work_path);
    for (size_t at = out.find(work_text); at != std::string::npos; at = out.find(work_text, at)) {
        out.replace(at, work_text.size(), "<folder>");
    }
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("release operation: ")) {
            run.release = line.substr(19);
        } else if (line.starts_with("reports alive: ")) {
            run.alive = std::stoll(line.substr(15));
        } else {
            run.answers += line + "\n";
        }
    }
    return run;
}

TEST(ReleaseLookup, OnlyTheStandInReleaseIsCalledAndWithoutItTheAnswersStay) {
    const std::filesystem::path bin = veqtest::program_folder();
    const ProbeRun with = run_probe(bin, {});
    EXPECT_EQ(with.release, "present");
    EXPECT_EQ(with.alive, 0) << "a report of the library stayed alive:\n" << with.answers;
    // The calls answered as they do in the host; the undelivered reports are not printed.
    EXPECT_NE(with.answers.find("sch_param: null <- sch_param:"), std::string::npos)
        << with.answers;
    EXPECT_NE(with.answers.find(": Error closing file <- zfio_Close:"), std::string::npos)
        << with.answers;
    EXPECT_NE(with.answers.find("veqdreadonly: [\"1\"]\n"), std::string::npos) << with.answers;
    EXPECT_NE(with.answers.find("veqfdelete (no slot): null\n"), std::string::npos) << with.answers;

    // This zCommon has no standin_ReleaseErrorReport, and its zerr_ReleaseErrorReport takes
    // another argument and stops the process when called: the run ends well only if the library
    // never calls it. Nothing can release the reports, so the leak check has nothing to say.
    const ProbeRun without =
        run_probe(bin / "without-release", {{"ASAN_OPTIONS", u"detect_leaks=0"}});
    EXPECT_EQ(without.release, "absent");
    EXPECT_EQ(without.answers, with.answers);
    EXPECT_GT(without.alive, 0) << "the library released reports without a release operation";
}

}  // namespace
