// The library's only platform code: finding the stand-in zCommon's report release at run time.
//
// A host's zCommon documents no operation that releases a report, and a release it may export
// under a zCommon name could take other arguments (the pointer's address, say): called as a guess,
// it would corrupt the host's heap. So the library calls only standin_ReleaseErrorReport, which
// our own zCommon adds under a prefix no zCommon family has, so that veqhost and the tests see
// every report released. Where it is missing (in the host) undelivered reports are left to the
// host, and no other name is ever tried.
//
// The release is looked up in the very module that serves the library's zCommon imports (found
// from the address of one of them), so a second zCommon elsewhere in the process is never asked.
// The answer, found or not, is kept: the lookup runs once per process, without a lock (two calls
// racing both look up and store the same answer).
#include <atomic>

#include "host_services.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace veq {
namespace {

using Release = void (*)(zerr_ErrorReport*);

constexpr char kReleaseName[] = "standin_ReleaseErrorReport";

// The stand-in's release in the zCommon the library is bound to, or null.
Release find_release() noexcept {
    // Any import would do; this one is certain to be there.
    const auto* imported = reinterpret_cast<const void*>(&zerr_CreateErrorReport);
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(imported), &module)) {
        return nullptr;
    }
    return reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(module, kReleaseName)));
#else
    Dl_info info{};
    if (dladdr(imported, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    // Already loaded: this takes a reference to it and loads nothing. The library is never
    // unloaded, so neither is the reference given back.
    void* module = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Release>(dlsym(module, kReleaseName));
#endif
}

std::atomic<bool> looked_up{false};
std::atomic<Release> release{nullptr};

}  // namespace

void release_reports(zerr_ErrorReport* report) noexcept {
    if (report == nullptr) return;
    if (!looked_up.load(std::memory_order_acquire)) {
        release.store(find_release(), std::memory_order_relaxed);
        looked_up.store(true, std::memory_order_release);
    }
    if (Release found = release.load(std::memory_order_relaxed)) found(report);
}

}  // namespace veq
