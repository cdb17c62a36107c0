// The wait for an append lock.
#include "append_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "os/error_codes.h"

namespace zc {
namespace {

// Long enough for any append another writer makes; bounded, so that a holder that never closes
// (a stopped process) delays a writer but never stops it.
constexpr int64_t kDefaultLongestWaitMs = 5000;
constexpr std::chrono::milliseconds kRetryPause{2};

std::atomic<int64_t> longest_wait_ms{kDefaultLongestWaitMs};
std::atomic<int64_t> given_up{0};

}  // namespace

void AppendLock::take(os::Handle handle) noexcept {
    release();
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(longest_wait_ms.load(std::memory_order_relaxed));
    os::ErrorCode error = os::try_lock_appending(handle);
    while (error == kLockHeld && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRetryPause);
        error = os::try_lock_appending(handle);
    }
    if (error == kLockHeld) given_up.fetch_add(1, std::memory_order_relaxed);
    handle_ = handle;
    held_ = error == 0;
}

void AppendLock::release() noexcept {
    if (!held_) return;
    held_ = false;
    os::unlock_appending(handle_);  // the close releases it in any case
}

void set_longest_lock_wait(int64_t milliseconds) noexcept {
    longest_wait_ms.store(milliseconds < 0 ? kDefaultLongestWaitMs : milliseconds,
                          std::memory_order_relaxed);
}

int64_t lock_waits_given_up() noexcept {
    return given_up.load(std::memory_order_relaxed);
}

}  // namespace zc
