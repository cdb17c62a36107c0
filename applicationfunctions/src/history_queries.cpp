// The history queries. Each reports the latest run of one processing step, if it ran after the
// latest run of the core process (an entry line holding ".zyrta"): the output named by the step's
// entry line, then the values of the parameter lines that follow it, up to the next entry line.
// They take the history's own name: a name ending in ".img" is the image, refused unread.
//
// One lookup serves all five; a query is data: the marker of its step's entry line, where the
// marker must stand, and how its parameter lines turn into values.
#include <cstdint>
#include <optional>
#include <span>

#include "image_names.h"
#include "line_end.h"
#include "owned_file.h"
#include "surrogates.h"

namespace {

constexpr int kValueSize = 20;  // a keyword value holds at most 20 characters

enum class Match {
    anywhere,  // the marker occurs anywhere in the entry line
    line_end,  // the marker's first occurrence ends the line
};

struct Keyword {
    const char16_t* name;
    int offset;        // from the keyword's first letter to where its value is looked for
    bool equals_ends;  // an equals sign ends the value, as a blank does
};

// A parameter line holding `selector` gives the values of `values`, in order (an empty value for
// each keyword missing from the line).
struct LineRule {
    const char16_t* selector;
    std::span<const Keyword* const> values;
};

struct Query {
    const char16_t* marker;
    Match match;
    std::span<const LineRule> rules;  // tried in order; the first whose selector occurs decides
    bool blank_parameter_is_empty;    // a parameter value starting with white space gives ""
    bool one_parameter_line;          // only the line right after the entry, as a parameter value
};

constexpr Keyword kFraction{u"FRACTION", 8, false};
constexpr Keyword kConfidence{u"CONFIDENCE", 10, false};
constexpr Keyword kThreshold{u"THRESHOLD", 9, false};
constexpr Keyword kClasses{u"NCLASSES", 8, false};
constexpr Keyword kTolerance{u"TOLERANCE", 9, false};
constexpr Keyword kValid{u"VALID", 5, true};
constexpr Keyword kMissed{u"MISSED", 6, true};
constexpr Keyword kFalse{u"FALSE", 5, true};

constexpr const Keyword* kFractionValues[] = {&kFraction, &kConfidence};
constexpr const Keyword* kThresholdValues[] = {&kThreshold, &kClasses};
constexpr const Keyword* kToleranceAndClasses[] = {&kTolerance, &kClasses};
constexpr const Keyword* kToleranceOnly[] = {&kTolerance};
constexpr const Keyword* kImportanceValues[] = {&kValid, &kMissed, &kFalse};

constexpr LineRule kSignatureRules[] = {{u"FRACTION", kFractionValues}};
constexpr LineRule kParameterRules[] = {{u"THRESHOLD", kThresholdValues}};
constexpr LineRule kImageRules[] = {{u"TOLERANCE", kToleranceAndClasses}};
constexpr LineRule kReportRules[] = {{u"TOLERANCE", kToleranceOnly},
                                     {u"IMPORTANCE", kImportanceValues}};

constexpr Query kCorrection{u".corenv", Match::anywhere, {}, false, true};
constexpr Query kSignature{u".asd", Match::line_end, kSignatureRules, true, false};
constexpr Query kParameters{u".aps", Match::anywhere, kParameterRules, false, false};
constexpr Query kImage{u".img", Match::line_end, kImageRules, false, false};
constexpr Query kReport{u".report", Match::anywhere, kReportRules, false, false};

constexpr const char16_t* kCoreProcessMarker = u".zyrta";

bool is_entry_line(const char16_t* line) {
    return line[0] == u'|';
}

// Reads the next line into line with its line end (LF, or CR LF) removed; every other character
// stays, also on a last line without a line feed. Null at the end of the file or on failure.
char16_t* read_line_without_end(veq::Call& call, zfio_File* file, char16_t* line) {
    if (zfio_Fgets(line, veq::kLineBufferSize, file, call.slot()) == nullptr) return nullptr;
    veq::drop_line_end(line, ztxt_Text_strlen(line));
    return line;
}

// Whether rest is the end of a line as read: nothing, or only its line end (LF or CR LF).
bool is_line_end(const char16_t* rest) {
    return rest[0] == u'\0' || veq::is_bare_line_end(rest);
}

// Whether an entry line, as read with its line end (or the part of it from its first dot on), is
// one of the query's step.
bool matches(const char16_t* line, const Query& query, size_t marker_length) {
    const char16_t* found = ztxt_Text_strstr(line, query.marker);
    if (found == nullptr) return false;
    return query.match == Match::anywhere || is_line_end(found + marker_length);
}

// The text from `skip` characters after `at` to the end of the line, or "" when the line ends
// sooner: nothing is read past the end of the line.
const char16_t* text_after(const char16_t* at, size_t skip) {
    for (size_t i = 0; i < skip; ++i) {
        if (at[i] == u'\0') return u"";
    }
    return at + skip;
}

const char16_t* entry_value(const char16_t* line) {
    const char16_t* bar = ztxt_Text_strrchr(line, u'|');
    return bar == nullptr ? u"" : text_after(bar, 2);
}

// The text four characters after the first ">>" (past it and two blanks), or null without ">>".
const char16_t* parameter_value(const char16_t* line) {
    const char16_t* arrows = ztxt_Text_strstr(line, u">>");
    return arrows == nullptr ? nullptr : text_after(arrows, 4);
}

// The value of keyword in line: from `offset` characters after its first letter, past blanks and
// equals signs, up to a blank (or an equals sign, where the keyword says so), at most 20 units
// (19 where the 20th would be the first half of a pair); "" when the line does not hold the
// keyword.
void keyword_value(const char16_t* line, const Keyword& keyword,
                   char16_t (&value)[kValueSize + 1]) {
    value[0] = u'\0';
    const char16_t* found = ztxt_Text_strstr(line, keyword.name);
    if (found == nullptr) return;
    const char16_t* p = text_after(found, static_cast<size_t>(keyword.offset));
    while (*p == u' ' || *p == u'=') ++p;
    int length = 0;
    while (length < kValueSize && p[length] != u'\0' && p[length] != u' ' &&
           (!keyword.equals_ends || p[length] != u'=')) {
        if (length + 1 == kValueSize && veq::begins_pair(p + length)) break;
        value[length] = p[length];
        ++length;
    }
    value[length] = u'\0';
}

// The values one parameter line gives.
void append_parameter_values(veq::Call& call, const char16_t* line, const Query& query) {
    for (const LineRule& rule : query.rules) {
        if (ztxt_Text_strstr(line, rule.selector) == nullptr) continue;
        char16_t value[kValueSize + 1];
        for (const Keyword* keyword : rule.values) {
            keyword_value(line, *keyword, value);
            call.append(value);
        }
        return;
    }
    const char16_t* value = parameter_value(line);
    if (value == nullptr || (query.blank_parameter_is_empty && ztxt_Text_isspace(value[0]))) {
        value = u"";
    }
    call.append(value);
}

// A position as zfio_Tell tells it, in its own type: opaque, only ever sought again.
using Position = decltype(zfio_Tell(nullptr, nullptr));

// A line found by the scan: which read gave it (0 for the first), and the position told before
// that read (none before the first, which starts the file).
struct ReadLine {
    int64_t read;
    Position told;
};

// Which of two lines came later is told by the order of the reads, never by their positions.
struct ScanResult {
    std::optional<ReadLine> target;  // the last entry of the step
    std::optional<int64_t> core;     // the read that gave the last core-process entry
};

// Every marker starts with a dot, so a line without one holds none, and a marker's first
// occurrence lies at or after the line's first dot.
constexpr char16_t kMarkerStart = u'.';
static_assert(kCoreProcessMarker[0] == kMarkerStart && kCorrection.marker[0] == kMarkerStart &&
              kSignature.marker[0] == kMarkerStart && kParameters.marker[0] == kMarkerStart &&
              kImage.marker[0] == kMarkerStart && kReport.marker[0] == kMarkerStart);

// The scan reads every line, so it does as little per line as it can: lines stay as read, with
// their line ends, and only entry lines holding a dot are searched, from that dot on.
ScanResult scan(veq::Call& call, zfio_File* file, const Query& query, char16_t* line) {
    ScanResult found;
    const size_t marker_length = ztxt_Text_strlen(query.marker);
    int64_t read = 0;
    Position told{};  // where the line of this read starts; not told for the first read
    for (; zfio_Fgets(line, veq::kLineBufferSize, file, call.slot()) != nullptr; ++read) {
        const char16_t* dot = is_entry_line(line) ? ztxt_Text_strchr(line, kMarkerStart) : nullptr;
        if (dot != nullptr) {
            if (matches(dot, query, marker_length)) found.target = ReadLine{read, told};
            if (ztxt_Text_strstr(dot, kCoreProcessMarker) != nullptr) found.core = read;
        }
        told = zfio_Tell(file, nullptr);
    }
    return found;
}

zstr_StringList* run_query(veq::Call& call, const char16_t* path, const Query& query) {
    // The writers take the image's name, so a macro may pass it here too by mistake.
    if (veq::names_an_image(path)) return call.report(veq::kImageNotHistory, path);
    veq::OwnedFile owned(zfio_Open(path, u"rb", call.slot()));
    if (call.local_slot_holds_report() || !owned)
        return call.report(u"Error opening file %s", path);
    zfio_File* file = owned.get();
    zstr_StringList* list = call.start_list();
    char16_t line[veq::kLineBufferSize];
    const ScanResult found = scan(call, file, query, line);
    // An entry holding both markers is not newer than the core process.
    if (!found.target || (found.core && *found.core >= found.target->read)) {
        call.append(u"");  // the step has not run since the latest core process
    } else {
        // Back to the start first, then to the told position: a host's told positions are
        // meant for a seek from the start of a file read from its start. The first line needs
        // no position.
        zfio_Seek(file, 0, 0, nullptr);
        if (found.target->read > 0) zfio_CompatibleFseek(file, found.target->told, 0);
        if (read_line_without_end(call, file, line) != nullptr) call.append(entry_value(line));
        if (query.one_parameter_line) {
            const char16_t* value = nullptr;
            if (read_line_without_end(call, file, line) != nullptr && !is_entry_line(line)) {
                value = parameter_value(line);
            }
            call.append(value == nullptr ? u"" : value);
        } else {
            while (read_line_without_end(call, file, line) != nullptr && !is_entry_line(line)) {
                append_parameter_values(call, line, query);
            }
        }
    }
    owned.close(call);
    if (call.local_slot_holds_report()) call.report(u"Error closing file");
    return list;
}

}  // namespace

VEQ_FUNCTION(sch_getcorenv) {
    return run_query(call, args[0], kCorrection);
}
VEQ_FUNCTION(sch_getasd) {
    return run_query(call, args[0], kSignature);
}
VEQ_FUNCTION(sch_getaps) {
    return run_query(call, args[0], kParameters);
}
VEQ_FUNCTION(sch_getimg) {
    return run_query(call, args[0], kImage);
}
VEQ_FUNCTION(sch_getreport) {
    return run_query(call, args[0], kReport);
}
