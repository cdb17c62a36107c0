// The form in which zCommon's Windows layer hands a path to the wide API. A plain string
// function, with no call to the system, so that it builds and is tested on every platform.
#ifndef ZCOMMON_EXTENDED_PATH_H
#define ZCOMMON_EXTENDED_PATH_H

#include <cstddef>
#include <string>
#include <string_view>

namespace zc::os {

// Windows refuses a directory path of 248 characters or more (room is kept for an 8.3 name
// within the 260 of a path), so from this length on files and directories alike take the
// extended form.
inline constexpr size_t kExtendedFrom = 248;

// The path to hand to the wide API for path, given full, its full form as GetFullPathNameW
// gives it (absolute, "." and ".." resolved, every separator a backslash, trailing dots and
// blanks of the last name dropped), or empty when that could not be made:
//   - path itself when it is already extended or a device path (\\?\ or \\.\, with either
//     separator), or when full has fewer than kExtendedFrom characters (or is empty);
//   - otherwise full in extended form: \\?\C:\... for a drive, \\?\UNC\server\share\... for a
//     UNC path. An extended path is taken literally by the system, which is why full (never
//     path, whose "..", "/" or trailing dots would name something else) is what is prefixed.
// A full form of any other kind is left as path, for the system to judge.
std::u16string extended_path(std::u16string_view path, std::u16string_view full);

}  // namespace zc::os

#endif
