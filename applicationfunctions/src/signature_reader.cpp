// The signature file reader. A signature file is read line by line:
//   line 1    the version line: "version" followed directly by the version text, up to a blank
//             or the line end; a file whose first line does not begin so is of version 2.0
//   line 2    the header line, whose first word is the header token
//   the body  a line holding "_name" is a name marker, and the line after it names a signature
//             (its first word); a line holding "signature_tolerance" is a tolerance marker, and
//             the line after it holds the waiting signature's tolerance as one of its fields
// The result is the quoted header token, then each signature's quoted name and quoted tolerance.
//
// Version 2.0 files carry no tolerances of their own: every name gets the default tolerance. The
// rule sets are data; the body loop is one for both.
#include <iterator>
#include <optional>

#include "line_end.h"
#include "owned_file.h"

namespace {

constexpr size_t kVersionSize = 7;  // a longer version text is cut
constexpr const char16_t* kVersionKeyword = u"version";
constexpr const char16_t* kUnmarkedVersion = u"2.0";
constexpr const char16_t* kNameMarker = u"_name";
constexpr const char16_t* kToleranceMarker = u"signature_tolerance";
constexpr const char16_t* kDefaultTolerance = u"1.0";
constexpr int32_t kTolerancePosition = 5;  // a value line of exactly 5 fields: the fifth

struct BodyRules {
    const char16_t* version;  // the version text these rules serve; null: every version
    bool own_tolerances;      // tolerance markers give the waiting name its tolerance
};

// Tried in order; the first that serves the file's version text decides.
constexpr BodyRules kRuleSets[] = {
    {u"2.0", false},
    {nullptr, true},
};

const BodyRules& rules_for(const char16_t* version) {
    for (const BodyRules& rules : kRuleSets) {
        if (rules.version == nullptr || ztxt_Text_strcmp(version, rules.version) == 0) return rules;
    }
    return kRuleSets[std::size(kRuleSets) - 1];
}

// Copies the characters of from up to the first blank or line end (LF, or CR LF), at most
// capacity - 1 of them, and terminates the copy.
void copy_word(const char16_t* from, char16_t* to, size_t capacity) {
    size_t length = 0;
    while (length + 1 < capacity && from[length] != u'\0' && from[length] != u' ' &&
           !veq::is_line_end_at(from + length)) {
        to[length] = from[length];
        ++length;
    }
    to[length] = u'\0';
}

bool holds(const char16_t* line, const char16_t* marker) {
    return zstr_SubString(line, marker) != nullptr;
}

// Reads the next line into line as delivered, its line end (if any) kept. Null at the end of the
// file or on failure.
char16_t* read_line_with_end(veq::Call& call, zfio_File* file, char16_t* line) {
    return zfio_Fgets(line, veq::kLineBufferSize, file, call.slot());
}

// The tolerance of a value line split at every blank: the fifth of exactly five fields, else the
// last field holding a string; the default tolerance when there is none.
const char16_t* tolerance_of(const zstr_StringList& fields, int32_t count) {
    if (count == kTolerancePosition) {
        const char16_t* fifth = fields.strings[kTolerancePosition - 1];
        return fifth == nullptr ? kDefaultTolerance : fifth;
    }
    for (int32_t i = count; i > 0; --i) {
        if (fields.strings[i - 1] != nullptr) return fields.strings[i - 1];
    }
    return kDefaultTolerance;
}

// Reads the value line after a tolerance marker and appends the waiting name's tolerance. False
// when the read delivered nothing. A split that gives no list appends nothing: the name waits on.
bool take_tolerance(veq::Call& call, zfio_File* file, char16_t* line, bool& waiting) {
    if (read_line_with_end(call, file, line) == nullptr) return false;
    veq::drop_line_end(line, ztxt_Text_strlen(line));
    zstr_StringList* fields = zstr_SplitString(line, u" ");
    if (fields == nullptr) return true;
    call.append_quoted(tolerance_of(*fields, zstr_StringListCount(fields, call.slot())));
    zstr_StringListDelete(fields, call.slot());
    waiting = false;
    return true;
}

// Reads the version line and the header line and appends the quoted header token; version
// receives the version text. When a read delivers nothing, gives the report to make.
std::optional<veq::Message> read_head(veq::Call& call, zfio_File* file, char16_t* line,
                                      char16_t (&version)[kVersionSize + 1]) {
    if (read_line_with_end(call, file, line) == nullptr) return veq::Message(u"Error reading file");
    if (ztxt_Text_strncmp(line, kVersionKeyword, ztxt_Text_strlen(kVersionKeyword)) == 0) {
        copy_word(line + ztxt_Text_strlen(kVersionKeyword), version, std::size(version));
    } else {
        ztxt_Text_strcpy(version, kUnmarkedVersion);
    }
    if (read_line_with_end(call, file, line) == nullptr) return veq::Message(u"Error reading file");
    char16_t header[veq::kLineBufferSize];
    copy_word(line, header, std::size(header));
    call.append_quoted(header);
    return std::nullopt;
}

// Appends the names and tolerances of the body, up to the end of the file or the first failure.
void read_body(veq::Call& call, zfio_File* file, char16_t* line, const BodyRules& rules) {
    char16_t name[veq::kLineBufferSize];
    bool waiting = false;  // a name has been appended, its tolerance not yet
    while (!call.local_slot_holds_report() && read_line_with_end(call, file, line) != nullptr) {
        if (holds(line, kNameMarker)) {
            if (waiting) {
                call.append_quoted(kDefaultTolerance);
                waiting = false;
            }
            if (read_line_with_end(call, file, line) == nullptr) break;
            copy_word(line, name, std::size(name));
            call.append_quoted(name);
            if (rules.own_tolerances) {
                waiting = true;
            } else {
                call.append_quoted(kDefaultTolerance);
            }
        }
        // Tested on the name line when a name marker came first.
        if (rules.own_tolerances && waiting && holds(line, kToleranceMarker) &&
            !take_tolerance(call, file, line, waiting)) {
            break;
        }
    }
    // Only a plain end of the file gives a name still waiting the default tolerance.
    if (waiting && !call.local_slot_holds_report()) call.append_quoted(kDefaultTolerance);
}

}  // namespace

VEQ_FUNCTION(veqfreadsig) {
    veq::OwnedFile file(zfio_Open(args[0], u"r", call.slot()));
    if (!file) return call.report(u"Error opening file");
    zstr_StringList* list = call.start_list();
    char16_t line[veq::kLineBufferSize];
    char16_t version[kVersionSize + 1];
    const std::optional<veq::Message> unreadable = read_head(call, file.get(), line, version);
    if (!unreadable) read_body(call, file.get(), line, rules_for(version));
    // Closed before the report, so that a failing close stays in the report's chain.
    file.close(call);
    if (unreadable) {
        call.report(*unreadable);
    } else if (call.local_slot_holds_report()) {
        call.report(u"Error closing file");
    }
    return list;
}
