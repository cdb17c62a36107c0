// The three settings the add-on's dialogs and macros share, each with a setter and a getter:
//   the image path and the output path: the library's own copies of the texts last set, null
//     until set, living while the library is loaded (nothing writes them to disk);
//   the automatic-file-name switch: a boolean kept in the host's preference store, so that it
//     outlives the library; read and written there at every call, never cached.
// Setters take exactly one argument and return null; getters ignore their arguments and return a
// list of one entry. A getter whose list call (or preference read) fails reports "Error creating
// string list" with severity 2 and still returns what the list call gave.
//
// Calls come one at a time, so the paths need no lock.
#include <cstdint>

#include "frame.h"

namespace {

constexpr const char16_t* kPreferenceCategory = u"filepref";
constexpr const char16_t* kAutoFileNameKey = u"subpixel_auto_filename";
constexpr int kListErrorSeverity = 2;

char16_t* image_path = nullptr;
char16_t* output_path = nullptr;

// Stores a copy of text in setting. The new copy is made before the old one is released, so a
// copy that cannot be made leaves the previous value in place, and says so.
zstr_StringList* set_path(veq::Call& call, char16_t*& setting, const char16_t* text) {
    char16_t* copy = zstr_Duplicate(text);
    if (copy == nullptr) return call.report(u"Error storing path");
    zmsc_HeapFreeEx(&setting);
    setting = copy;
    return nullptr;
}

zstr_StringList* get_path(veq::Call& call, const char16_t* setting) {
    const char16_t* const strings[] = {setting};  // a never-set path gives zCommon's empty entry
    zstr_StringList* list = zstr_StringToStringList(1, strings, call.slot());
    if (call.local_slot_holds_report())
        call.report(kListErrorSeverity, u"Error creating string list");
    return list;
}

}  // namespace

VEQ_FUNCTION(SetVEQImagePath) {
    return set_path(call, image_path, args[0]);
}
VEQ_FUNCTION(GetVEQImagePath) {
    return get_path(call, image_path);
}
VEQ_FUNCTION(SetVEQOutputPath) {
    return set_path(call, output_path, args[0]);
}
VEQ_FUNCTION(GetVEQOutputPath) {
    return get_path(call, output_path);
}

// Any non-zero leading number switches it on: 1, 5 and -1 do; 0, "no" and "" switch it off.
VEQ_FUNCTION(SetVEQAutoEntry) {
    const int on = ztxt_Text_atoi(args[0]) != 0 ? 1 : 0;
    // Judged by the slot alone: the store's return value is not one the library relies on.
    zpmg_PutBooleanPreference(kPreferenceCategory, kAutoFileNameKey, on, call.slot());
    if (call.local_slot_holds_report()) call.report(u"Error storing preference");
    return nullptr;
}

// Off (0) unless the store holds the switch on; a damaged store reads as off, with the report.
VEQ_FUNCTION(GetVEQAutoEntry) {
    const int stored =
        zpmg_GetBooleanPreference(kPreferenceCategory, kAutoFileNameKey, 0, call.slot());
    const int32_t values[] = {stored != 0 ? 1 : 0};
    zstr_StringList* list = zstr_LongToStringList(1, values, call.slot());
    if (call.local_slot_holds_report())
        call.report(kListErrorSeverity, u"Error creating string list");
    return list;
}
