// What a failure is known by: the system's error code (errno, or GetLastError() on Windows), or
// one of zCommon's own below, all negative. Reports word each (reason_text in errors.cpp).
#ifndef ZCOMMON_OS_ERROR_CODES_H
#define ZCOMMON_OS_ERROR_CODES_H

#include <cstdint>

namespace zc {

namespace os {
using ErrorCode = int64_t;  // 0 for success
}

// The error code under which an injected failure is reported.
inline constexpr os::ErrorCode kInjectedFault = -1;
// Failures of zCommon's own, reported with their own wording.
inline constexpr os::ErrorCode kOutOfMemory = -2;
inline constexpr os::ErrorCode kInvalidPath = -3;
inline constexpr os::ErrorCode kInvalidArgument = -4;
inline constexpr os::ErrorCode kDamagedFile = -5;
inline constexpr os::ErrorCode kNoConfigurationFolder = -6;
// What os::open gives for a FIFO or a device opened for reading, or a block device for writing.
inline constexpr os::ErrorCode kNotRegularFile = -7;
// A position that the strict build cannot tell in 32 bits.
inline constexpr os::ErrorCode kPositionOutOfRange = -8;
// What the strict build refuses under its settings for some test runs (strict.h).
inline constexpr os::ErrorCode kOpenForWriting = -9;
inline constexpr os::ErrorCode kEndOffset = -10;
// A FIFO's or a socket's reader made no room for a write in the time a write may wait.
inline constexpr os::ErrorCode kReaderTakesNothing = -20;
// Text from the system (an environment variable's value) that is not UTF-8.
inline constexpr os::ErrorCode kNotUtf8 = -21;
// A link that the kernel's protected-symlinks rule would not follow (os::final_target).
inline constexpr os::ErrorCode kForeignLink = -22;
// Another process holds a lock file's lock (os::try_lock); reported once a store gave up waiting.
inline constexpr os::ErrorCode kLockHeld = -23;
// A regular file that the kernel's protected-regular rule covers (os::final_target).
inline constexpr os::ErrorCode kForeignFile = -24;
// The system's source of random bits gave none (a copy's temporary name needs them).
inline constexpr os::ErrorCode kNoRandomBits = -25;

}  // namespace zc

#endif
