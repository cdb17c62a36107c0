#include "history_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history_check.h"
#include "image_names.h"
#include "library.h"
#include "output.h"
#include "platform.h"
#include "text.h"
#include "viewer_reading.h"

namespace veqhost {
namespace {

// The history queries are the library's functions whose names begin so, in its table order.
constexpr std::u16string_view kQueryPrefix = u"sch_get";

// The history to read: FILE itself, or the history of the image it names, as the writers
// derive it.
std::u16string history_of(const std::u16string& file) {
    const bool holds =
        veq::small_letters(file.c_str()).find(veq::kImageExtension) != std::u16string::npos;
    return veq::history_file_name(file.c_str(), holds);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// What a first reading finds: the counts the view begins with, where the latest core process
// stands (by the order of the reads, as the queries tell it), and the width of the step column.
struct Survey {
    uint64_t lines = 0;
    uint64_t entries = 0;
    uint64_t bytes = 0;                 // read, so that later readings read the same lines
    std::optional<uint64_t> core_read;  // which read, from 0, gave the latest core-process entry
    uint64_t core_line = 0;
    size_t step_width = 0;
};

// A longer step widens its own line only.
constexpr size_t kWidestStepColumn = 24;
constexpr size_t kTimeColumn = 17;

// Characters as a terminal shows them, near enough: a pair of UTF-16 units is one.
size_t shown_width(std::u16string_view text) {
    size_t width = 0;
    for (const char16_t unit : text) width += unit >= 0xDC00 && unit <= 0xDFFF ? 0 : 1;
    return width;
}

void append_padded(std::string& out, std::u16string_view text, size_t width) {
    const size_t shown = shown_width(text);
    append_shown_text(out, text);
    out.append(shown < width ? width - shown : 0, ' ');
}

// The answer of one query, as the library gave it, and the entry line it names.
struct Answer {
    std::u16string_view name;
    Outcome outcome;
    std::optional<uint64_t> entry_line;

    int32_t count() const {
        return outcome.result == nullptr ? 0 : zstr_ListEntryCount(outcome.result);
    }
    std::u16string_view first() const {
        const char16_t* value = count() > 0 ? outcome.result->strings[0] : nullptr;
        return value == nullptr ? u"" : value;
    }
    // One empty string is the queries' answer for a step that has not run since the latest core
    // process.
    bool not_run() const { return count() == 1 && first().empty(); }
    bool names_entry() const { return count() > 0 && !not_run(); }
};

struct Answers {
    std::vector<Answer> all;
    ~Answers() {
        for (Answer& answer : all) release(answer.outcome);
    }
};

// Output gathered and written a block at a time; false once a write failed.
class Printer {
  public:
    bool print(std::string_view text) {
        if (text.size() >= kBlock) return flush() && write(text);  // not copied
        pending_ += text;
        return written();
    }
    // Where a line is made in place, to be followed by written().
    std::string& pending() { return pending_; }
    bool written() { return pending_.size() < kBlock || flush(); }
    bool flush() {
        const bool done = write(pending_);
        pending_.clear();
        return done;
    }

  private:
    static bool write(std::string_view text) {
        write_output(text);
        return output_written();
    }

    static constexpr size_t kBlock = size_t{64} * 1024;
    std::string pending_;
};

// What the view marks with colour, at a terminal only.
struct Colours {
    bool on = false;
    std::string_view earlier() const { return on ? "\x1b[2m" : ""; }  // before the core process
    std::string_view core() const { return on ? "\x1b[1m" : ""; }
    std::string_view odd() const { return on ? "\x1b[33m" : ""; }  // a line of no known form
    std::string_view boundary() const { return on ? "\x1b[36m" : ""; }
    std::string_view end() const { return on ? "\x1b[0m" : ""; }
};

std::string finding_text(const std::u16string& read, const Finding& finding, bool json,
                         const Colours& colours) {
    std::u16string why;
    decode_utf8(finding.why, why);
    if (json) {
        return "{\"type\":\"finding\",\"file\":" + json_string(read) +
               ",\"line\":" + std::to_string(finding.line) + ",\"finding\":\"" +
               std::string(finding.kind) + "\",\"why\":" + json_string(why) + "}\n";
    }
    return shown_text(read) + ":" + std::to_string(finding.line) + ": " +
           std::string(colours.odd()) + std::string(finding.kind) + std::string(colours.end()) +
           ": " + finding.why + "\n";
}

// The check's output: how findings are printed, and those the first reading found, kept while
// they are few (past kKeptFindings bytes a last reading finds them again, so that memory stays
// small whatever the file; the generated 1 GiB history's 14 000 findings take 2 MiB).
struct CheckOutput {
    static constexpr size_t kKeptFindings = size_t{3} << 20;

    const std::u16string& read;
    bool json;
    const Colours& colours;
    bool any = false;
    bool overflowed = false;
    std::string kept;

    std::string text(const Finding& finding) const {
        return finding_text(read, finding, json, colours);
    }
    void keep(const Finding& finding) {
        // Room for all that may be kept, taken once: the string never grows past it.
        if (!any) kept.reserve(kKeptFindings);
        any = true;
        if (overflowed) return;
        const std::string shown = text(finding);
        if (kept.size() + shown.size() > kKeptFindings) {
            overflowed = true;
            std::string().swap(kept);
        } else {
            kept += shown;
        }
    }
};

// After a reading: true when it reached the end; else the read failure told, as a file that
// cannot be read.
bool read_through(const ViewerReading& reading, const std::u16string& read) {
    if (!reading.failed()) return true;
    unusable("cannot read " + shown_text(read) + ": " + std::strerror(errno));
    return false;
}

// The first reading: the survey, and with check the findings.
bool survey(std::FILE* file, const std::u16string& read, Survey& found, CheckOutput* check) {
    ViewerReading reading(file);
    HistoryCheck checker;
    ViewedLine line;
    for (uint64_t number = 0; reading.next(line); ++number) {
        if (check != nullptr) {
            for (const Finding& finding : checker.look(line)) check->keep(finding);
        }
        if (line.last_piece) found.lines = line.number;
        if (line.kind != LineKind::entry) continue;
        ++found.entries;
        if (is_core_process(line)) {
            found.core_read = number;
            found.core_line = line.number;
        }
        found.step_width =
            std::max(found.step_width, std::min(kWidestStepColumn, shown_width(line.fields.step)));
    }
    found.bytes = reading.bytes_read();
    return read_through(reading, read);
}

std::string optional_number(const std::optional<uint64_t>& number) {
    return number ? std::to_string(*number) : "null";
}

std::string file_object(const std::u16string& given, const std::u16string& read,
                        const Survey& survey) {
    return "{\"type\":\"file\",\"file\":" + json_string(given) + ",\"read\":" + json_string(read) +
           ",\"lines\":" + std::to_string(survey.lines) +
           ",\"entries\":" + std::to_string(survey.entries) + ",\"latest_core_line\":" +
           (survey.core_read ? std::to_string(survey.core_line) : "null") + "}\n";
}

std::string file_summary(const std::u16string& given, const std::u16string& read,
                         const Survey& survey) {
    std::string text = shown_text(read);
    if (read != given) text += " (the history of " + shown_text(given) + ")";
    text += ": " + std::to_string(survey.lines) + (survey.lines == 1 ? " line, " : " lines, ") +
            std::to_string(survey.entries) + (survey.entries == 1 ? " entry, " : " entries, ");
    text += survey.core_read ? "the latest core process at line " + std::to_string(survey.core_line)
                             : "no core process: every entry counts";
    return text + "\n\n";
}

void append_line_object(std::string& out, const ViewedLine& line) {
    out += "{\"type\":\"line\",\"line\":" + std::to_string(line.number) +
           ",\"piece\":" + std::to_string(line.piece) + ",\"kind\":\"" +
           std::string(kind_name(line.kind)) + "\"";
    if (line.kind == LineKind::entry) {
        out += ",\"time\":";
        append_json_string(out, line.fields.time);
        out += ",\"step\":";
        append_json_string(out, line.fields.step);
        out += ",\"output\":";
        append_json_string(out, line.fields.output);
    } else {
        out += ",\"time\":null,\"step\":null,\"output\":null";
    }
    out += ",\"text\":";
    append_json_string(out, line.text);
    out += "}\n";
}

// How the view shows a line: its number (with the piece of a long line), a mark ("*" the
// latest core process, "?" a line of no form the writers write), then by its kind.
void append_view_row(std::string& out, const ViewedLine& line, size_t number_width,
                     size_t step_width, bool core) {
    std::string label = std::to_string(line.number);
    if (line.piece > 1) label += ":" + std::to_string(line.piece);
    out.append(label.size() < number_width ? number_width - label.size() : 0, ' ');
    out += label;
    out += core ? " * " : line.kind == LineKind::other ? " ? " : "   ";
    switch (line.kind) {
        case LineKind::entry:
            append_padded(out, line.fields.time, kTimeColumn);
            out += "  ";
            append_padded(out, line.fields.step, step_width);
            out += "  ";
            append_shown_text(out, line.fields.output);
            if (core) out += "   <- the latest core process";
            break;
        case LineKind::parameter:
            out += "    ";
            append_shown_text(out, std::u16string_view(line.text).substr(1));
            break;
        case LineKind::header:
        case LineKind::other: append_shown_text(out, line.text); break;
    }
}

std::string query_object(const Answer& answer) {
    return "{\"type\":\"query\",\"query\":" + json_string(answer.name) +
           ",\"result\":" + json_result(answer.outcome.result) +
           ",\"report\":" + json_report(answer.outcome.report) +
           ",\"entry_line\":" + optional_number(answer.entry_line) + "}\n";
}

std::string query_text(const Answer& answer, const Survey& survey) {
    std::string text = shown_text(answer.name) + ": ";
    if (answer.outcome.report != nullptr) {
        text += "delivered a report";
    } else if (answer.entry_line) {
        text += "the entry at line " + std::to_string(*answer.entry_line);
    } else if (answer.not_run()) {
        text += survey.core_read ? "not run since the latest core process at line " +
                                       std::to_string(survey.core_line)
                                 : std::string("not run");
    } else {
        text += "names an output that no entry after the latest core process has";
    }
    text += "\n";
    // The library's answer as call prints it, indented under the query.
    const std::string shown = text_output(answer.outcome);
    for (size_t at = 0; at < shown.size();) {
        const size_t end = shown.find('\n', at);
        text += "  " + shown.substr(at, end - at + 1);
        at = end + 1;
    }
    return text;
}

// The lines of the file, as JSON objects or as the view, the boundary drawn before the first
// entry after the latest core process; on the way, the entry each answer names.
bool print_lines(std::FILE* file, const std::u16string& read, const Survey& survey,
                 Answers& answers, bool json, const Colours& colours, Printer& printer) {
    ViewerReading reading(file, survey.bytes);
    ViewedLine line;
    const size_t number_width = std::to_string(survey.lines).size();
    bool boundary_due = false;
    const auto boundary = [&] {
        boundary_due = false;
        return std::string(number_width + 3, ' ') + std::string(colours.boundary()) +
               "---- the queries count only the entries below ----" + std::string(colours.end()) +
               "\n";
    };
    for (uint64_t number = 0; reading.next(line); ++number) {
        const bool counted = !survey.core_read || number > *survey.core_read;
        if (line.kind == LineKind::entry && counted) {
            const std::u16string_view output = line.fields.output;
            for (Answer& answer : answers.all) {
                if (answer.names_entry() && answer.first() == output)
                    answer.entry_line = line.number;
            }
        }
        std::string& out = printer.pending();
        if (json) {
            append_line_object(out, line);
        } else {
            const bool core = survey.core_read && number == *survey.core_read;
            if (boundary_due && line.kind == LineKind::entry) out += boundary();
            const std::string_view colour = core                           ? colours.core()
                                            : !counted                     ? colours.earlier()
                                            : line.kind == LineKind::other ? colours.odd()
                                                                           : "";
            out += colour;
            append_view_row(out, line, number_width, survey.step_width, core);
            if (!colour.empty()) out += colours.end();
            out += "\n";
            if (core) boundary_due = true;
        }
        if (!printer.written()) return false;
    }
    if (boundary_due && !printer.print(boundary())) return false;
    return read_through(reading, read);
}

// The check's findings, printed as they are found; false when the output or a read failed.
bool print_findings(std::FILE* file, const Survey& survey, const CheckOutput& check,
                    Printer& printer) {
    ViewerReading reading(file, survey.bytes);
    HistoryCheck checker;
    ViewedLine line;
    while (reading.next(line)) {
        for (const Finding& finding : checker.look(line)) {
            if (!printer.print(check.text(finding))) return false;
        }
    }
    return read_through(reading, check.read);
}

// One history shown, and checked when asked; its status. path is the file read and given to the
// queries; read, the name it is shown by (for standard input "-", its copy's path otherwise
// unseen). A file that cannot be read is told and leaves the output as it was (readable is then
// false); any other failure is one of the output.
int show_one(const Invocation& invocation, const std::u16string& given, const std::u16string& path,
             const std::u16string& read, bool& readable) {
    const Settings& settings = invocation.settings;
    const bool json = settings.json;
    std::string reason;
    const OpenFile file(open_regular_file(path, reason));
    readable = static_cast<bool>(file);
    if (!file) return unusable("cannot read " + shown_text(read) + ": " + reason);
    Colours colours;
    std::u16string no_colour;
    // Any value but the empty one asks for no colour, one that is not UTF-8 too.
    const Variable no_colour_set = environment("NO_COLOR", no_colour);
    const bool no_colour_asked = no_colour_set == Variable::not_utf8 ||
                                 (no_colour_set == Variable::set && !no_colour.empty());
    colours.on = !json && output_shows_colour() && !no_colour_asked;
    Survey found;
    CheckOutput check{read, json, colours, false, false, {}};
    if (!survey(file.get(), read, found, settings.check ? &check : nullptr)) return kUnusable;
    Answers answers;
    // The names are the library's own, which outlive the answers.
    for (const std::u16string& name : invocation.library->names()) {
        if (!name.starts_with(kQueryPrefix)) continue;
        veq_ApplicationFunction query = invocation.library->find(name);
        if (query == nullptr) {
            return unusable("the library does not export " + encode_utf8(name) +
                            ", which history calls");
        }
        answers.all.push_back({name, Library::call(query, {path}, true), std::nullopt});
    }

    Printer printer;
    if (!printer.print(json ? file_object(given, read, found) : file_summary(given, read, found))) {
        return kUnusable;
    }
    std::rewind(file.get());
    if (!print_lines(file.get(), read, found, answers, json, colours, printer)) return kUnusable;
    bool reported = false;
    if (!json && !printer.print("\nqueries:\n")) return kUnusable;
    for (const Answer& answer : answers.all) {
        reported = reported || answer.outcome.report != nullptr;
        if (!printer.print(json ? query_object(answer) : query_text(answer, found))) {
            return kUnusable;
        }
    }
    if (settings.check) {
        if (!json && !printer.print("\ncheck:\n")) return kUnusable;
        if (check.overflowed) {
            std::rewind(file.get());
            if (!print_findings(file.get(), found, check, printer)) return kUnusable;
        } else if (!printer.print(check.any || json ? std::string_view(check.kept)
                                                    : std::string_view("  nothing found\n"))) {
            return kUnusable;
        }
    }
    if (!printer.flush()) return kUnusable;
    return reported || check.any ? kReported : kSuccess;
}

// Standard input kept in a private file for the readings (the view reads a history twice, and
// the queries once each), removed when it is no longer needed.
class InputCopy {
  public:
    static constexpr uint64_t kLongest = uint64_t{4} << 30;

    InputCopy() = default;
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;
    ~InputCopy() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove(std::filesystem::path(path_), ignored);
    }

    // Copies standard input; false after telling why it cannot be read.
    bool make() {
        const auto cannot = [](const std::string& reason) {
            unusable("cannot read standard input: " + reason);
            return false;
        };
        if (input_is_terminal()) return cannot("it is a terminal; history reads a file or a pipe");
        if (reads_from_device(stdin)) return cannot("it is a device, not a file or a pipe");
        std::string reason;
        const OpenFile copy(create_private_file(path_, reason));
        if (!copy) return cannot("no temporary file for it: " + reason);
        char buffer[65536];
        uint64_t total = 0;
        long got = 0;
        while ((got = read_available(stdin, buffer, sizeof buffer)) > 0) {
            total += static_cast<uint64_t>(got);
            if (total > kLongest) return cannot("it holds more than 4 GiB; give its file's name");
            if (std::fwrite(buffer, 1, static_cast<size_t>(got), copy.get()) !=
                static_cast<size_t>(got)) {
                return cannot("cannot keep it in " + shown_text(path_) + ": " +
                              std::strerror(errno));
            }
        }
        if (got < 0) return cannot(std::strerror(errno));
        if (std::fflush(copy.get()) != 0) {
            return cannot("cannot keep it in " + shown_text(path_) + ": " + std::strerror(errno));
        }
        return true;
    }
    const std::u16string& path() const { return path_; }

  private:
    std::u16string path_;
};

}  // namespace

int show_history(const Invocation& invocation) {
    int status = kSuccess;
    bool shown_any = false;
    for (const std::u16string& given : invocation.operands) {
        // Each view in turn, a blank line between them in text; JSON's records name their file.
        if (shown_any && !invocation.settings.json) {
            write_output("\n");
            if (!output_written()) return kUnusable;
        }
        bool readable = true;
        int shown = kUnusable;
        if (given == u"-") {
            InputCopy copy;
            readable = copy.make();
            if (readable) shown = show_one(invocation, given, copy.path(), given, readable);
        } else {
            const std::u16string read = history_of(given);
            shown = show_one(invocation, given, read, read, readable);
        }
        if (shown == kUnusable && readable) return kUnusable;  // the output failed
        shown_any = shown_any || readable;
        status = std::max(status, shown);
    }
    return status;
}

}  // namespace veqhost
