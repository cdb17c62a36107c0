// A file a function has opened through zCommon and must close.
#ifndef VEQ_OWNED_FILE_H
#define VEQ_OWNED_FILE_H

#include <utility>

#include "frame.h"

namespace veq {

// Owns a handle from zfio_Open (or none). close(call) is the normal end: the close's failure
// shows in the call's local slot, where the function reports it. A handle still open when the
// owner goes (an exception on the way, or an owner that never reports) is closed with a scratch
// slot: nobody reports that close.
class OwnedFile {
  public:
    explicit OwnedFile(zfio_File* file) noexcept : file_(file) {}
    ~OwnedFile() { close_unreported(); }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    OwnedFile(OwnedFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept {
        if (this != &other) {
            close_unreported();
            file_ = std::exchange(other.file_, nullptr);
        }
        return *this;
    }

    zfio_File* get() const noexcept { return file_; }
    explicit operator bool() const noexcept { return file_ != nullptr; }

    void close(Call& call) noexcept {
        if (file_ != nullptr) zfio_Close(std::exchange(file_, nullptr), call.slot());
    }
    // A close nobody reports: a handle of a look, or one closed before anything was written.
    void close_unreported() noexcept {
        if (file_ != nullptr) zfio_Close(std::exchange(file_, nullptr), ScratchSlot().get());
    }

  private:
    zfio_File* file_;
};

}  // namespace veq

#endif
