/*
 * Loads a library of functions, takes over its list of names and lets callers look up and run a
 * function by name. Loading fills two parallel lists, names and function pointers, which the
 * lookups then search. A call goes through a pointer found this way, and what it gives back has to
 * be passed to release.
 */
#include "library.h"

#include <algorithm>

#include "platform.h"
#include "text.h"

namespace veqhost {

bool Library::load(const std::u16string& path, std::string& problem) {
    handle_ = load_library(path, problem);
    if (handle_ == nullptr) return false;
    auto title_list = reinterpret_cast<veq_InstanceTitleListGet>(
        find_symbol(handle_, "veqappfuncsInstanceTitleListGet"));
    if (title_list == nullptr) {
        problem = shown_text(path) + " has no veqappfuncsInstanceTitleListGet";
        return false;
    }
    // Both start at zero and null, so a call that sets neither leaves names_ empty and load
    // returns false.
    uint32_t count = 0;
    char16_t** names = nullptr;
    title_list(&count, &names);
    for (uint32_t i = 0; names != nullptr && i < count; ++i) {
        names_.emplace_back(names[i]);
        // The name follows the prefix unchanged: veqformatname is looked up as
        // veqappfuncsveqformatname. A null pointer is pushed too, because find relies on equal
        // indexes in both lists.
        const std::string symbol = "veqappfuncs" + encode_utf8(names[i]);
        functions_.push_back(
            reinterpret_cast<veq_ApplicationFunction>(find_symbol(handle_, symbol.c_str())));
    }
    // names_ holds copies by now. The strings go before the array, through which they are reached.
    for (uint32_t i = 0; names != nullptr && i < count; ++i) zmsc_HeapFreeEx(&names[i]);
    zmsc_HeapFreeEx(&names);
    if (names_.empty()) {
        problem = "the library gave no function names";
        return false;
    }
    return true;
}

void release(Outcome& outcome) {
    if (outcome.result != nullptr) {
        zerr_ErrorReport* slot = nullptr;
        zstr_StringListDelete(outcome.result, &slot);
        standin_ReleaseErrorReport(slot);
        outcome.result = nullptr;
    }
    standin_ReleaseErrorReport(outcome.report);
    outcome.report = nullptr;
}

Library::~Library() = default;  // the library stays loaded: unloading runs none of its code

bool Library::has_name(const std::u16string& name) const {
    return std::ranges::find(names_, name) != names_.end();
}

void* Library::symbol(const char* name) const {
    return find_symbol(handle_, name);
}

veq_ApplicationFunction Library::find(const std::u16string& name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return functions_[i];
    }
    return nullptr;
}

Outcome Library::call(veq_ApplicationFunction function,
                      const std::vector<std::u16string>& arguments, bool with_slot) {
    // These pointers borrow from arguments, which must stay unchanged until the function returns.
    std::vector<const char16_t*> vector;
    for (const auto& argument : arguments) vector.push_back(argument.c_str());
    Outcome outcome;
    outcome.result =
        function(nullptr, nullptr, static_cast<int32_t>(vector.size()),
                 vector.empty() ? nullptr : vector.data(), with_slot ? &outcome.report : nullptr);
    return outcome;
}

}  // namespace veqhost
