// The frame every application function runs in: the entry protocol, the argument check, the
// making and delivery of reports and the ownership of the result list, written once.
//
// A function is written as
//     VEQ_FUNCTION(sch_create) {
//         ...                          // its own work, with call.slot() for every zCommon call
//         if (call.local_slot_holds_report()) return call.report(u"Error opening file %s", name);
//     }
// On entry the caller's slot is cleared (what it held is dropped, not released) and the argument
// count checked against the function table; a wrong count is reported and the body never runs.
#ifndef VEQ_FRAME_H
#define VEQ_FRAME_H

#include <cstddef>
#include <cstdint>

#include "host_services.h"
#include "registry.h"
#include "veqappfuncs.h"

namespace veq {

// The arguments of a call: argument 1 is args[0].
struct Arguments {
    int32_t count;
    const char16_t* const* values;
    const char16_t* operator[](size_t index) const { return values[index]; }
};

// A report's message with the place it is made, so that every place of report carries its own
// source line without anyone numbering lines.
struct Message {
    const char16_t* text;
    int line;
    // Converts from a literal on purpose. A default argument is evaluated where the call is, so
    // the builtin gives the line of the place of report (GCC, MinGW and clang alike).
    Message(const char16_t* message, int source_line = __builtin_LINE())
        : text(message), line(source_line) {}
};

class Call {
  public:
    Call(Function function, zerr_ErrorReport** caller_slot) noexcept;
    // Releases the reports the call made but did not deliver and those it delivered and replaced
    // (where zCommon has a release, see release_reports in host_services.h), and a result list it
    // did not hand back.
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The local slot, given to every zCommon call of the function.
    zerr_ErrorReport** slot() noexcept { return &local_; }
    // True when the local slot holds a report not yet handed on: one a zCommon call left there
    // since the last delivered report. Without a caller slot a report has nowhere to go and stays
    // in the local slot (the previous report of the next one, released at the end), so after
    // the first report of such a call every later test finds it true.
    bool local_slot_holds_report() const noexcept { return local_ != nullptr; }

    // Makes a report of message (a format; its arguments follow) with severity 1 and the local
    // slot's report as previous, and delivers it. Returns null, the result of a function that
    // reports and stops.
    template <class... FormatArguments>
    std::nullptr_t report(Message message, FormatArguments... arguments) noexcept {
        return report(1, message, arguments...);
    }
    template <class... FormatArguments>
    std::nullptr_t report(int severity, Message message, FormatArguments... arguments) noexcept {
        deliver(zerr_CreateErrorReport(info(function_).name, message.line, severity, local_,
                                       message.text, arguments..., static_cast<void*>(nullptr)));
        return nullptr;
    }

    // The result list, made empty; the call owns it until the function returns it.
    zstr_StringList* start_list() noexcept;
    // Appends a copy of text to the result list (failure shows in the local slot).
    void append(const char16_t* text) noexcept;
    // Appends the quoted form of text (quoting mode 1); a failed quoting appends nothing and
    // shows in the local slot.
    void append_quoted(const char16_t* text) noexcept;
    // The result the function returns: ownership of the result list passes to the caller.
    zstr_StringList* hand_over(zstr_StringList* result) noexcept;

  private:
    void deliver(zerr_ErrorReport* report) noexcept;

    Function function_;
    zerr_ErrorReport** caller_slot_;
    zerr_ErrorReport* local_ = nullptr;
    zerr_ErrorReport* delivered_ = nullptr;  // this call's report in the caller's slot
    zstr_StringList* list_ = nullptr;
};

using Body = zstr_StringList* (*)(Call& call, Arguments args);

// The entry protocol around body: clears the caller's slot, checks the count (reporting a wrong
// one at the function's definition line) and runs body; no exception leaves it.
zstr_StringList* run(Function function, int definition_line, int32_t count,
                     const char16_t* const* arguments, zerr_ErrorReport** caller_slot,
                     Body body) noexcept;

}  // namespace veq

// Defines the exported application function `name`, followed by its body, which receives
// `call` and `args`.
#define VEQ_FUNCTION(name)                                                                        \
    static zstr_StringList* name##_body(veq::Call& call, [[maybe_unused]] veq::Arguments args);   \
    extern "C" VEQ_EXPORT zstr_StringList* veqappfuncs##name(                                     \
        void*, void*, int32_t count, const char16_t* const* arguments, zerr_ErrorReport** slot) { \
        return veq::run(veq::Function::name, __LINE__, count, arguments, slot, name##_body);      \
    }                                                                                             \
    static zstr_StringList* name##_body(veq::Call& call, [[maybe_unused]] veq::Arguments args)

#endif
