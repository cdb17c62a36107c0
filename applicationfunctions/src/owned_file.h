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
    ~OwnedFile() {
        if (file_ != nullptr) zfio_Close(file_, ScratchSlot().get());
    }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    zfio_File* get() const noexcept { return file_; }
    explicit operator bool() const noexcept { return file_ != nullptr; }

    void close(Call& call) noexcept {
        if (file_ != nullptr) zfio_Close(std::exchange(file_, nullptr), call.slot());
    }

  private:
    zfio_File* file_;
};

}  // namespace veq

#endif
