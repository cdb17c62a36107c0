#include "frame.h"

#include <algorithm>
#include <vector>

namespace veq {

Call::Call(Function function, zerr_ErrorReport** caller_slot) noexcept
    : function_(function), caller_slot_(caller_slot) {}

Call::~Call() {
    release_reports(local_);
    // A list handed over is the caller's; only one still held is deleted here.
    if (list_ != nullptr) zstr_StringListDelete(list_, ScratchSlot().get());
}

void Call::deliver(zerr_ErrorReport* report) noexcept {
    if (caller_slot_ == nullptr) {
        local_ = report;  // kept, as the previous report of the next one, and released at the end
        return;
    }
    // A report that could not be made (memory ran out, nothing to hand on) keeps the last one.
    if (report == nullptr) return;
    // Only the last report reaches the caller; the one it replaces was this call's and is freed.
    release_reports(delivered_);
    *caller_slot_ = delivered_ = report;
    local_ = nullptr;
}

zstr_StringList* Call::start_list() noexcept {
    list_ = zstr_StringListAppend(nullptr, nullptr, &local_);
    return list_;
}

void Call::append(const char16_t* text) noexcept {
    if (list_ != nullptr) zstr_StringListAppend(list_, text, &local_);
}

void Call::append_quoted(const char16_t* text) noexcept {
    char16_t* quoted = zstr_QuoteString(text, 1, &local_);
    if (quoted == nullptr) return;
    append(quoted);
    zmsc_HeapFreeEx(&quoted);
}

zstr_StringList* Call::hand_over(zstr_StringList* result) noexcept {
    if (result == list_) list_ = nullptr;
    return result;
}

zstr_StringList* run(Function function, int definition_line, int32_t count,
                     const char16_t* const* arguments, zerr_ErrorReport** caller_slot,
                     Body body) noexcept {
    if (caller_slot != nullptr) *caller_slot = nullptr;
    Call call(function, caller_slot);
    const FunctionInfo& entry = info(function);
    if (!entry.accepts(count)) {
        return call.report(Message(entry.wrong_count_message, definition_line));
    }
    try {
        // A host that passes no vector, or a null argument, gets empty strings in their place.
        std::vector<const char16_t*> repaired;
        if (entry.arity != Arity::any && count > 0) {
            const bool complete = arguments != nullptr && std::find(arguments, arguments + count,
                                                                    nullptr) == arguments + count;
            if (!complete) {
                repaired.assign(static_cast<size_t>(count), u"");
                for (int32_t i = 0; arguments != nullptr && i < count; ++i) {
                    if (arguments[i] != nullptr) repaired[static_cast<size_t>(i)] = arguments[i];
                }
                arguments = repaired.data();
            }
        }
        return call.hand_over(body(call, Arguments{count, arguments}));
    } catch (...) {
        // Only memory running out throws here; the host must never see an exception. Line 0
        // stands for the frame, apart from every line of a function's own.
        return call.report(Message(u"Out of memory", 0));
    }
}

}  // namespace veq
