// Calls a few application functions as a host does whose zCommon may lack the stand-in's report
// release, and prints what they answered. Nothing of zCommon is linked in: the library is loaded
// by path, and zCommon's operations are looked up in the zCommon module the library brought in.
//   release_probe LIBRARY ZCOMMON_FILE_NAME FOLDER
// The calls: reports replaced within a call, calls without a slot, and the "1" of a directory
// that cannot be written, each of which leaves the library reports of its own to release. Prints
// whether zCommon has the release, each call's result and delivered report chain, and how many
// reports are alive at the end (delivered ones are released here when zCommon can). Exit status
// 0, or 2 when something cannot be loaded.
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "text.h"
#include "veqappfuncs.h"

namespace {

// zCommon's operations, looked up by name.
struct Services {
    const char16_t* (*function)(const zerr_ErrorReport*) = nullptr;
    int (*line)(const zerr_ErrorReport*) = nullptr;
    int (*severity)(const zerr_ErrorReport*) = nullptr;
    const char16_t* (*message)(const zerr_ErrorReport*) = nullptr;
    zerr_ErrorReport* (*previous)(const zerr_ErrorReport*) = nullptr;
    void (*release)(zerr_ErrorReport*) = nullptr;  // may be missing
    void (*delete_list)(zstr_StringList*, zerr_ErrorReport**) = nullptr;
    int32_t (*entry_count)(const zstr_StringList*) = nullptr;
    void (*heap_free)(void*) = nullptr;
    int (*set_failures)(const char*) = nullptr;
    int64_t (*reports_alive)() = nullptr;
};

template <class Operation>
bool find(void* module, const char* name, Operation& operation) {
    operation = reinterpret_cast<Operation>(veqhost::find_symbol(module, name));
    return operation != nullptr;
}

struct Probe {
    Services zcommon;
    void* library = nullptr;

    void call(const char* name, const std::vector<std::u16string>& arguments, bool with_slot) {
        auto function = reinterpret_cast<veq_ApplicationFunction>(
            veqhost::find_symbol(library, (std::string("veqappfuncs") + name).c_str()));
        if (function == nullptr) {
            std::printf("%s: no such export\n", name);
            return;
        }
        std::vector<const char16_t*> vector;
        for (const auto& argument : arguments) vector.push_back(argument.c_str());
        zerr_ErrorReport* report = nullptr;
        zstr_StringList* result = function(nullptr, nullptr, static_cast<int32_t>(vector.size()),
                                           vector.data(), with_slot ? &report : nullptr);
        std::printf("%s%s: ", name, with_slot ? "" : " (no slot)");
        if (result == nullptr) {
            std::printf("null");
        } else {
            const int32_t count = zcommon.entry_count(result);
            for (int32_t i = 0; i < count; ++i) {
                std::printf("%s\"%s\"", i == 0 ? "[" : ", ",
                            veqhost::encode_utf8(result->strings[i]).c_str());
            }
            std::printf("%s", count == 0 ? "[]" : "]");
            // A delete's report is a release's matter too: with no release, it stays.
            zerr_ErrorReport* delete_slot = nullptr;
            zcommon.delete_list(result, &delete_slot);
            if (zcommon.release != nullptr) zcommon.release(delete_slot);
        }
        for (const zerr_ErrorReport* r = report; r != nullptr; r = zcommon.previous(r)) {
            std::printf(" <- %s:%d:%d: %s", veqhost::encode_utf8(zcommon.function(r)).c_str(),
                        zcommon.line(r), zcommon.severity(r),
                        veqhost::encode_utf8(zcommon.message(r)).c_str());
        }
        std::printf("\n");
        if (zcommon.release != nullptr) zcommon.release(report);
    }
};

int fail(const std::string& problem) {
    std::fprintf(stderr, "release_probe: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::u16string> words;
    std::string problem;
    if (!veqhost::program_arguments(argc, argv, words, problem)) return fail(problem);
    if (words.size() != 3) return fail("usage: release_probe LIBRARY ZCOMMON_FILE_NAME FOLDER");
    Probe probe;
    probe.library = veqhost::load_library(words[0], problem);
    if (probe.library == nullptr) return fail(problem);
    // Already loaded with the library: this finds that module, whichever folder it came from.
    void* zcommon = veqhost::load_library(words[1], problem);
    if (zcommon == nullptr) return fail(problem);
    Services& z = probe.zcommon;
    if (!find(zcommon, "zerr_ReportFunction", z.function) ||
        !find(zcommon, "zerr_ReportLine", z.line) ||
        !find(zcommon, "zerr_ReportSeverity", z.severity) ||
        !find(zcommon, "zerr_ReportMessage", z.message) ||
        !find(zcommon, "zerr_ReportPrevious", z.previous) ||
        !find(zcommon, "zstr_StringListDelete", z.delete_list) ||
        !find(zcommon, "zstr_ListEntryCount", z.entry_count) ||
        !find(zcommon, "zmsc_HeapFreeEx", z.heap_free) ||
        !find(zcommon, "ztst_SetFailures", z.set_failures) ||
        !find(zcommon, "ztst_ReportsAlive", z.reports_alive)) {
        return fail("zCommon lacks an operation the probe reads results with");
    }
    find(zcommon, "standin_ReleaseErrorReport", z.release);
    std::printf("release operation: %s\n", z.release != nullptr ? "present" : "absent");

    const std::u16string folder = words[2] + u"/";
    const std::u16string history = folder + u"plot12.sch";
    probe.call("sch_create", {folder + u"plot12.img"}, true);
    // Seek and close fail: two reports in one call, the first replaced by the second.
    if (z.set_failures("zfio_Seek,zfio_Close") != 0) return fail("cannot plan failures");
    probe.call("sch_param", {history, u"FRACTION=0.5"}, true);
    probe.call("sch_param", {history, u"FRACTION=0.5"}, false);
    z.set_failures("");
    probe.call("veqdreadonly", {folder + u"missing/"}, true);
    probe.call("veqfdelete", {folder + u"missing.txt"}, false);
    probe.call("veqfdelete", {folder + u"missing.txt"}, true);
    probe.call("sch_getasd", {history}, true);
    std::printf("reports alive: %lld\n", static_cast<long long>(z.reports_alive()));
    return 0;
}
