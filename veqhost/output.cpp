/*
 * Turns the outcome of a call into text or JSON and reports trouble on standard error. Both forms
 * walk the result list by index and the report chain from the delivered report back through the
 * previous ones. They only read the outcome, so its owner releases it after the formatting.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "platform.h"
#include "text.h"

namespace veqhost {
namespace {

// Report texts may be null, and a string view must not be built from a null pointer, so null
// becomes an empty view.
std::u16string_view view(const char16_t* text) {
    return text == nullptr ? u"" : text;
}

}  // namespace

// A null list gives null, while a list without entries gives [].
std::string json_result(const zstr_StringList* result) {
    if (result == nullptr) return "null";
    std::string text = "[";
    for (int32_t i = 0; i < zstr_ListEntryCount(result); ++i) {
        if (i > 0) text += ",";
        const char16_t* entry = result->strings[i];
        text += entry == nullptr ? "null" : json_string(entry);
    }
    return text + "]";
}

// Calls itself for the previous report, so a chain of two nests one object inside the other, and
// the inner one ends with "previous":null.
std::string json_report(const zerr_ErrorReport* report) {
    if (report == nullptr) return "null";
    return "{\"function\":" + json_string(view(zerr_ReportFunction(report))) +
           ",\"line\":" + std::to_string(zerr_ReportLine(report)) +
           ",\"severity\":" + std::to_string(zerr_ReportSeverity(report)) +
           ",\"message\":" + json_string(view(zerr_ReportMessage(report))) +
           ",\"previous\":" + json_report(zerr_ReportPrevious(report)) + "}";
}

int unusable(const std::string& problem) {
    // The problem is passed as an argument, not as the format, so a percent sign in it is printed
    // as it stands.
    std::fprintf(stderr, "veqhost: %s\n", problem.c_str());
    return kUnusable;
}

bool output_written() {
    int error = 0;
    if (flush_output(error)) return true;
    // A broken pipe still returns false, so main ends with kUnusable even though no message is
    // printed.
    if (error != EPIPE) {
        std::fprintf(stderr, "veqhost: cannot write the output: %s\n", std::strerror(error));
    }
    return false;
}

std::string text_output(const Outcome& outcome) {
    std::string text;
    if (outcome.result == nullptr) {
        text = "result: null\n";
    } else {
        const int32_t count = zstr_ListEntryCount(outcome.result);
        // Zero takes the plural, "result: 0 entries", which keeps an empty list apart from the
        // "result: null" of a missing one.
        text = "result: " + std::to_string(count) + (count == 1 ? " entry\n" : " entries\n");
        // Numbered, "N: TEXT", so that an empty entry shows ("N:") and no entry's text can be
        // taken for another line; a missing string is "N (no string)", which no text makes.
        for (int32_t i = 0; i < count; ++i) {
            const char16_t* entry = outcome.result->strings[i];
            // Numbers start at 1, so strings[0] is shown as entry 1.
            const std::string number = "  " + std::to_string(i + 1);
            if (entry == nullptr) {
                text += number + " (no string)\n";
            } else {
                text += number + ":" + (*entry == u'\0' ? "" : " " + shown_text(entry)) + "\n";
            }
        }
    }
    // The line a report names is the library's source line, not a line of a script.
    const char* label = "report";
    for (const zerr_ErrorReport* r = outcome.report; r != nullptr; r = zerr_ReportPrevious(r)) {
        text += std::string(label) + ": " + shown_text(view(zerr_ReportFunction(r))) +
                ", library source line " + std::to_string(zerr_ReportLine(r)) + ", severity " +
                std::to_string(zerr_ReportSeverity(r)) + ": " +
                shown_text(view(zerr_ReportMessage(r))) + "\n";
        // Only the first report is labelled "report"; those that follow it in the chain are
        // indented as "previous".
        label = "  previous";
    }
    return text;
}

std::string json_output(const std::u16string& name, const std::vector<std::u16string>& arguments,
                        const Outcome& outcome, std::optional<int> script_line) {
    std::string line = "{\"call\":" + json_string(name) + ",\"args\":[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ",";
        line += json_string(arguments[i]);
    }
    line += "],\"result\":" + json_result(outcome.result) +
            ",\"report\":" + json_report(outcome.report);
    // Without a script line the key is left out rather than set to null, as for main's call
    // command, which passes nullopt.
    if (script_line) line += ",\"script_line\":" + std::to_string(*script_line);
    return line + "}\n";
}

}  // namespace veqhost
