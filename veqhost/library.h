// The application-function library as the host sees it: loaded once, asked for its names, its
// functions called by name.
#ifndef VEQHOST_LIBRARY_H
#define VEQHOST_LIBRARY_H

#include <string>
#include <vector>

#include "veqappfuncs.h"

namespace veqhost {

// What one call gave: the result list and the delivered report, both the host's to release.
struct Outcome {
    zstr_StringList* result = nullptr;
    zerr_ErrorReport* report = nullptr;
};

// Releases what a call gave: its result list (with a slot, as zCommon's delete takes one; a
// null result is not handed to it) and its report chain.
void release(Outcome& outcome);

class Library {
  public:
    // Loads the library and asks it for its names; false with a problem.
    bool load(const std::u16string& path, std::string& problem);
    ~Library();

    const std::vector<std::u16string>& names() const { return names_; }
    // The function of that name, or null when the library has no such name or lacks its export.
    veq_ApplicationFunction find(const std::u16string& name) const;
    bool has_name(const std::u16string& name) const;
    // Any export of the library by its full name, or null.
    void* symbol(const char* name) const;

    // Calls the function with both host values null; a null slot when with_slot is false.
    static Outcome call(veq_ApplicationFunction function,
                        const std::vector<std::u16string>& arguments, bool with_slot);

  private:
    void* handle_ = nullptr;
    std::vector<std::u16string> names_;
    std::vector<veq_ApplicationFunction> functions_;
};

}  // namespace veqhost

#endif
