// An open file, shared by the file operations (files.cpp) and the line reader (line_reader.cpp).
#ifndef ZCOMMON_FILE_HANDLE_H
#define ZCOMMON_FILE_HANDLE_H

#include <cstdint>
#include <memory>
#include <string>

#include "append_lock.h"
#include "errors.h"
#include "lines/line_decoding.h"
#include "os/owned_handle.h"
#include "testing/faults.h"
#include "testing/strict.h"

struct zfio_File {
    zc::OwnedHandle handle;  // closed with the file, also when its close is failed on purpose
    zc::AppendLock lock;     // appending; released before the handle closes (declared after it)
    std::u16string path;     // for reports
    bool reading = false;
    bool text = false;  // text mode: CR LF read as LF, LF written as the platform writes it
    // A write gave up on a reader that took nothing: the later writes fail at once.
    bool reader_gave_up = false;
    // Read handles: unread bytes are buffer[begin, end); buffer[0] lies at file offset start.
    std::unique_ptr<unsigned char[]> buffer;
    size_t begin = 0;
    size_t end = 0;
    int64_t start = 0;
    bool at_end_of_file = false;
    zc::DecodedBuffer decoded;       // the buffer decoded ahead, for text that is not plain ASCII
    zc::strict::ToldPositions told;  // strict: what zfio_CompatibleFseek takes; else empty
    zc::strict::WriterRegistration writer;  // strict: a handle open for writing, when refused
};

namespace zc {

inline constexpr size_t kReadBufferSize = size_t{64} * 1024;

// The file offset at which the next read starts.
inline int64_t read_position(const zfio_File& file) {
    return file.start + static_cast<int64_t>(file.begin);
}

// After a seek moved begin inside the buffer: lines are copied on from the decoded buffer where
// begin is a place it knows (a line start, its first character), else it is decoded again.
void follow_seek_in_buffer(zfio_File& file);

// Reports a missing handle of operation in slot. Out of line, so that the common path of an
// operation that reads a line or tells a position needs no stack frame for it.
[[gnu::cold, gnu::noinline]] void report_no_handle(Op operation, zerr_ErrorReport** slot);

// Whether file is a handle; otherwise a report of operation in slot.
inline bool usable(zfio_File* file, Op operation, zerr_ErrorReport** slot) {
    if (file != nullptr) [[likely]]
        return true;
    report_no_handle(operation, slot);
    return false;
}

}  // namespace zc

#endif
