// Lines as the readers read them: the buffer of one read, and the end of a line, a line feed or
// a carriage return directly before one. zCommon's binary modes deliver the carriage return of a
// CR LF file, and a host's text mode may keep it too; a carriage return anywhere else is an
// ordinary character.
#ifndef VEQ_LINE_END_H
#define VEQ_LINE_END_H

#include <cstddef>

namespace veq {

// The buffer of one line read by the history and signature readers: a read delivers at most
// 1023 characters, the line feed counted, so a longer line is read in pieces.
inline constexpr int kLineBufferSize = 1024;

// Whether a line end begins at text.
inline bool is_line_end_at(const char16_t* text) noexcept {
    return text[0] == u'\n' || (text[0] == u'\r' && text[1] == u'\n');
}

// Whether text is a line end and nothing else.
inline bool is_bare_line_end(const char16_t* text) noexcept {
    const char16_t* rest = text[0] == u'\r' ? text + 1 : text;
    return rest[0] == u'\n' && rest[1] == u'\0';
}

// Cuts the line end off the end of line, of length characters (a line as read ends with its line
// end, or without one at the end of a file or of a piece of an overlong line).
inline void drop_line_end(char16_t* line, size_t length) noexcept {
    if (length == 0 || line[length - 1] != u'\n') return;
    line[length - 1] = u'\0';
    if (length > 1 && line[length - 2] == u'\r') line[length - 2] = u'\0';
}

}  // namespace veq

#endif
