// The lock an open for appending holds until its close (os::try_lock_appending): appenders of one
// file take turns, so that none looks at the file's end or writes while another's write arrives.
#ifndef ZCOMMON_APPEND_LOCK_H
#define ZCOMMON_APPEND_LOCK_H

#include <cstdint>

#include "os/os.h"

namespace zc {

class AppendLock {
  public:
    AppendLock() noexcept = default;
    ~AppendLock() { release(); }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    // Takes handle's lock, trying again every few milliseconds while another handle holds it, at
    // most the longest wait (5 seconds; ztst_SetAppendLockWait) in all; then the file is written
    // without it, as it is where the file system has no locks, or for a FIFO or a device. Never
    // fails: a lock is a courtesy between appenders, and nobody hears of one not taken.
    void take(os::Handle handle) noexcept;
    // Before the handle's close, which would release it too.
    void release() noexcept;

  private:
    os::Handle handle_ = 0;
    bool held_ = false;
};

// For tests (ztst_SetAppendLockWait, ztst_AppendLockWaitsGivenUp): the longest wait of every
// later take, negative for the usual one; how many takes have given up waiting.
void set_longest_lock_wait(int64_t milliseconds) noexcept;
int64_t lock_waits_given_up() noexcept;

}  // namespace zc

#endif
