/*
 * Writes the outcome of one call to a stream, as indented text or as a single line of JSON. Both
 * forms go through the result's strings and then the report chain linked by zerr_ReportPrevious.
 * They only read the outcome, so releasing it stays with the caller, and they leave write errors
 * in the stream's state for the caller to test.
 */
#include "output.h"

#include "text.h"

namespace host {
namespace {

// A string view may not be built from a null pointer, so a null text becomes an empty one.
std::u16string_view view(const char16_t* text) {
    return text == nullptr ? u"" : text;
}

// Recurses along the chain, so each earlier report is nested in the "previous" of the later one
// and the innermost "previous" is null.
std::string json_report(const zerr_ErrorReport* report) {
    if (report == nullptr) return "null";
    return "{\"function\":" + json_string(view(zerr_ReportFunction(report))) +
           ",\"line\":" + std::to_string(zerr_ReportLine(report)) +
           ",\"severity\":" + std::to_string(zerr_ReportSeverity(report)) +
           ",\"message\":" + json_string(view(zerr_ReportMessage(report))) +
           ",\"previous\":" + json_report(zerr_ReportPrevious(report)) + "}";
}

}  // namespace

void print_text(std::FILE* out, const Outcome& outcome) {
    if (outcome.result == nullptr) {
        std::fputs("result: null\n", out);
    } else {
        const int32_t count = outcome.result->count;
        std::fprintf(out, "result: %d %s\n", count, count == 1 ? "entry" : "entries");
        for (int32_t i = 0; i < count; ++i) {
            const char16_t* entry = outcome.result->strings[i];
            // Keeps a null entry apart from an empty string, which is shown as "".
            const std::string shown = entry == nullptr ? "(no string)" : json_string(entry);
            std::fprintf(out, "  %s\n", shown.c_str());
        }
    }
    const char* label = "report";
    for (const zerr_ErrorReport* r = outcome.report; r != nullptr; r = zerr_ReportPrevious(r)) {
        std::fprintf(out, "%s: %s, line %d, severity %d: %s\n", label,
                     encode_utf8(view(zerr_ReportFunction(r))).c_str(), zerr_ReportLine(r),
                     zerr_ReportSeverity(r), encode_utf8(view(zerr_ReportMessage(r))).c_str());
        // Only the first report of the chain is labelled "report".
        label = "  previous";
    }
}

void print_json(std::FILE* out, const std::u16string& name,
                const std::vector<std::u16string>& arguments, const Outcome& outcome) {
    std::string line = "{\"call\":" + json_string(name) + ",\"args\":[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ",";
        line += json_string(arguments[i]);
    }
    line += "],\"result\":";
    if (outcome.result == nullptr) {
        line += "null";
    } else {
        line += "[";
        for (int32_t i = 0; i < outcome.result->count; ++i) {
            if (i > 0) line += ",";
            const char16_t* entry = outcome.result->strings[i];
            // The JSON null is unquoted, so it cannot be confused with an entry whose text is
            // null.
            line += entry == nullptr ? "null" : json_string(entry);
        }
        line += "]";
    }
    line += ",\"report\":" + json_report(outcome.report) + "}\n";
    std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace host
