// The formatter behind ztxt_Text_sprintf, zfio_FileWriteFormatted and the reports.
#ifndef ZCOMMON_FORMAT_H
#define ZCOMMON_FORMAT_H

#include <cstdarg>
#include <string>

namespace zc {

// Applies a UTF-16 format (the conversions of ztxt_Text_sprintf) to its arguments.
std::u16string vformat(const char16_t* format, va_list arguments);

}  // namespace zc

#endif
