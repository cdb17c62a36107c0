// A handle of the operating system (os.h) that zCommon opened and must close.
#ifndef ZCOMMON_OWNED_HANDLE_H
#define ZCOMMON_OWNED_HANDLE_H

#include <utility>

#include "os/os.h"

namespace zc {

// Owns one os::Handle, or none, and closes it when the owner goes, whichever way a function
// leaves. close() is the normal end where the close's result matters (a file just written, whose
// last write may fail only there); a handle still open when its owner goes is closed without
// anybody hearing how that close went.
class OwnedHandle {
  public:
    OwnedHandle() noexcept = default;
    explicit OwnedHandle(os::Handle handle) noexcept : handle_(handle), owned_(true) {}
    ~OwnedHandle() { close(); }
    OwnedHandle(OwnedHandle&& other) noexcept
        : handle_(other.handle_), owned_(std::exchange(other.owned_, false)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    // Opens with opener(arguments..., handle), one of the opening functions of os.h (each gives
    // its handle last, and only on success), and owns what it opens; a handle held before is
    // closed first. On failure the owner holds none.
    template <class Opener, class... Arguments>
    [[nodiscard]] os::ErrorCode open(Opener opener, const Arguments&... arguments) {
        close();
        os::Handle handle = 0;
        const os::ErrorCode error = opener(arguments..., handle);
        if (error == 0) *this = OwnedHandle(handle);
        return error;
    }

    os::Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return owned_; }

    // Gives the handle up unclosed; the caller closes it.
    os::Handle release() noexcept {
        owned_ = false;
        return handle_;
    }

    // Closes the handle now: 0, or the system's error, the handle released all the same (0 when
    // none is held).
    os::ErrorCode close() noexcept {
        if (!owned_) return 0;
        owned_ = false;
        return os::close(handle_);
    }

  private:
    os::Handle handle_ = 0;
    bool owned_ = false;
};

}  // namespace zc

#endif
