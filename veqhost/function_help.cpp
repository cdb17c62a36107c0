/*
 * Holds the description of every function veqhost can explain, and answers from it: help as text
 * or JSON, the usage line, and whether a number of arguments fits. The usage string of a row is
 * the single source for which arguments are optional or repeated; usage_arguments parses it, and
 * both the count check and the JSON build on that result. Separately, nearest_name picks a
 * suggestion for a mistyped word from whatever names the caller passes, by counting edits. The
 * table is constant, so the views and pointers handed out stay valid for the whole run.
 */
#include "function_help.h"

#include <algorithm>

#include "text.h"

namespace veqhost {
namespace {

// Shared by the four history queries whose results have the same shape, so a change of wording
// here changes the help of all of them.
constexpr std::string_view kQueryResult =
    "a list: the step's output, then one value or more from each parameter line after it; one "
    "empty string when the step has not run since the latest core process";

// In the library's table order; a test holds this table to the library and to docs/functions.md.
constexpr FunctionHelp kFunctions[] = {
    {"veqfdelete", "FILE", "Deletes a file that exists; a directory is never deleted.",
     "FILE  the file to delete", "null"},
    {"veqfmove", "FILE NEW_NAME",
     "Renames a file that exists to a name no file has; an existing file is never replaced.",
     "FILE      the file to rename\nNEW_NAME  its new name", "null"},
    {"veqfcopy", "FILE COPY",
     "Copies a file that exists, byte for byte, to a name no file has; a failed copy leaves no "
     "partial file.",
     "FILE  the file to copy\nCOPY  the name of the copy", "null"},
    {"veqfappend", "FILE TEXT",
     "Appends TEXT and a line end to a text file, which is created when missing.",
     "FILE  the text file\nTEXT  the line, written unchanged", "null"},
    {"veqfappendtag", "FILE TAG VALUE",
     "Appends the line TAG:VALUE to a text file, which is created when missing.",
     "FILE   the text file\nTAG    the text before the colon\nVALUE  the text after it", "null"},
    {"veqfreadsig", "FILE", "Reads a signature file: its header token and its signatures.",
     "FILE  the signature file",
     "a list of quoted strings: the header token, then the name and the tolerance of each "
     "signature (\"1.0\" where the file gives none)"},
    {"veqfreadconfig", "FILE",
     "Reads a configuration table: a row for each line that begins with a name.",
     "FILE  the configuration table",
     "a list of 11 strings a row, 40 rows at least: the quoted name padded to 20 characters, "
     "then a cell for each column RUN PP AC IC MS APS ASK CL SC QA (its label where the line "
     "holds it, blanks where not)"},
    {"veqformatname", "NAME",
     "Packs a name: its blanks left out, cut after 20 characters, padded with blanks to 20.",
     "NAME  the name", "a list of one quoted string"},
    {"veqdcreate", "DIRECTORY",
     "Makes sure a directory exists, creating it; its missing parents as zCommon chooses.",
     "DIRECTORY  the directory", "null"},
    {"veqdreadonly", "DIRECTORY",
     "Tells whether a file can be created in a directory, by creating a probe file "
     "VEQTempFile_<8 random characters> in it, moving it to VEQTempFile_DeleteMe unless that "
     "name is taken, and deleting it.",
     "DIRECTORY  the directory, ending with a path separator: none is added, so without one "
     "the parent folder is probed",
     "null when the directory can be written, else a list holding \"1\""},
    {"veqnamezml", "NAME",
     "Makes the macro-script file name of a name: its blanks left out, cut after 20 characters, "
     "\".zml\" added.",
     "NAME  the name", "a list of one quoted string"},
    {"veqnospaces", "TEXT", "Leaves out the blanks of a text and cuts it after 20 characters.",
     "TEXT  the text", "a list of one quoted string"},
    {"sch_create", "IMAGE", "Starts the processing history of an image with its header line.",
     "IMAGE  the image; its history file is its name with the last three characters replaced "
     "by \"sch\" when it holds \".img\"",
     "null"},
    {"sch_entry", "IMAGE STEP OUTPUT",
     "Logs a processing step and its output in the image's history, with the date and time.",
     "IMAGE   the image, as for sch_create\nSTEP    the step's name\nOUTPUT  what it wrote",
     "null"},
    {"sch_param", "HISTORY PARAMETER [PARAMETER ...]",
     "Logs the parameters of the latest step in a history file, one line each.",
     "HISTORY    the history file itself\nPARAMETER  a parameter's text", "null"},
    {"sch_getcorenv", "HISTORY",
     "The latest correction step (an entry naming \".corenv\") since the latest core process.",
     "HISTORY  the history file",
     "a list: the step's output and the text of the line after it; one empty string when the "
     "step has not run since the latest core process"},
    {"sch_getasd", "HISTORY",
     "The latest signature step (an entry ending in \".asd\") since the latest core process; "
     "FRACTION and CONFIDENCE from a line holding FRACTION.",
     "HISTORY  the history file", kQueryResult},
    {"sch_getaps", "HISTORY",
     "The latest parameter step (an entry naming \".aps\") since the latest core process; "
     "THRESHOLD and NCLASSES from a line holding THRESHOLD.",
     "HISTORY  the history file", kQueryResult},
    {"sch_getimg", "HISTORY",
     "The latest image step (an entry ending in \".img\") since the latest core process; "
     "TOLERANCE and NCLASSES from a line holding TOLERANCE.",
     "HISTORY  the history file", kQueryResult},
    {"sch_getreport", "HISTORY",
     "The latest report step (an entry naming \".report\") since the latest core process; "
     "TOLERANCE from a line holding TOLERANCE, VALID, MISSED and FALSE from one holding "
     "IMPORTANCE.",
     "HISTORY  the history file", kQueryResult},
    {"sch_times_hundred", "NUMBER",
     "Multiplies a number by 100, truncating toward zero, and writes it in three characters at "
     "least (a sign counts as one).",
     "NUMBER  the number (text that does not begin with one counts as 0)",
     "a list of one quoted string; \"-2147483648\" when the product is out of range"},
    {"SetVEQImagePath", "PATH", "Sets the image path, kept while the library is loaded.",
     "PATH  the path", "null"},
    {"GetVEQImagePath", "[ANY ...]", "The image path last set.",
     "ANY  ignored: any number of arguments is accepted",
     "a list of one string: the path, empty when none was set"},
    {"SetVEQOutputPath", "PATH", "Sets the output path, kept while the library is loaded.",
     "PATH  the path", "null"},
    {"GetVEQOutputPath", "[ANY ...]", "The output path last set.",
     "ANY  ignored: any number of arguments is accepted",
     "a list of one string: the path, empty when none was set"},
    {"SetVEQAutoEntry", "NUMBER",
     "Switches automatic file names on or off, in the preference store, so that it outlives "
     "the library.",
     "NUMBER  non-zero: on; 0 or text that does not begin with a number, such as \"on\" or "
     "\"yes\": off",
     "null"},
    {"GetVEQAutoEntry", "[ANY ...]", "The automatic-file-name switch, off unless set on.",
     "ANY  ignored: any number of arguments is accepted", "a list of one string: \"1\" or \"0\""},
};

// Folds the letters A to Z only. Any other character, accented capitals included, is compared as
// it stands.
char16_t folded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The number of single-character edits that turn a into b, letter case ignored, where a
// change, an insertion, a removal and a swap of two neighbouring characters each count one (the
// optimal string alignment distance).
size_t edit_distance(std::u16string_view a, std::u16string_view b) {
    // Three rows of the table: i - 2, i - 1 and i.
    std::vector<size_t> before(b.size() + 1);
    // previous starts as row 0 of the table, current is the row being filled, and before holds
    // nothing meaningful until the second row is reached.
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    // Turning an empty text into the first j characters of b takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Turning the first i characters of a into an empty text takes i removals.
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            // The three ways to reach this cell, in order: remove a's character, insert b's, or
            // pair the two, which costs nothing when they are the same and 1 when they differ.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + !same});
            // The last two characters of each side are the same pair crossed over, so one swap is
            // added to the cell two rows and two columns back. For "lsit" and "list" this gives 1
            // at i = 3, j = 3, where changes alone would count 2. The tests on i and j keep the
            // indexes in range and before from being read too early.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows without copying: row i - 1 becomes before, row i becomes previous, and
        // the oldest storage becomes current, to be overwritten. In the other order the new row
        // would land in before and the next round would build on the wrong one.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // The last rotation left the finished row in previous. With an empty a the loop never ran and
    // this is row 0, giving b.size() insertions.
    return previous[b.size()];
}

// The lines of an argument description.
std::vector<std::string_view> lines_of(std::string_view lines) {
    std::vector<std::string_view> split;
    while (!lines.empty()) {
        // Without a further line end find gives npos, which the minimum turns into the end of the
        // text.
        const size_t end = std::min(lines.find('\n'), lines.size());
        split.push_back(lines.substr(0, end));
        // Steps over the line end too, but never past the text, which remove_prefix does not
        // allow. A line end that closes the text adds no empty line after it.
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    return split;
}

}  // namespace

std::span<const FunctionHelp> function_help() {
    return kFunctions;
}

const FunctionHelp* find_function_help(std::u16string_view name) {
    // The match is exact, letter case included, unlike the comparison in nearest_name. A name in
    // the wrong case gets no help here, though it can still be suggested at distance 0.
    const std::string wanted = encode_utf8(name);
    for (const FunctionHelp& help : kFunctions) {
        if (help.name == wanted) return &help;
    }
    return nullptr;
}

std::string usage_line(const FunctionHelp& help) {
    return "usage: veqhost call " + std::string(help.name) + " " + std::string(help.usage) + "\n";
}

// Reads a usage string word by word into one entry for each distinct name, in order of first
// appearance. For "HISTORY PARAMETER [PARAMETER ...]" it gives HISTORY, required once, and
// PARAMETER, required and repeated: the second mention merges into the first. The names are views
// into the help's own usage text.
std::vector<UsageArgument> usage_arguments(const FunctionHelp& help) {
    std::vector<UsageArgument> arguments;
    // An index rather than a pointer, because adding an argument may move the elements.
    size_t last = 0;         // the argument named last
    int optional_depth = 0;  // inside how many [ ]
    std::string_view words = help.usage;
    while (!words.empty()) {
        const size_t end = std::min(words.find(' '), words.size());
        std::string_view word = words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
        // "[NAME", "NAME]", "NAME...", "...]" and the like: the brackets open or close around
        // the name, and "..." repeats the argument before it.
        const bool optional = optional_depth > 0 || word.starts_with('[');
        // Updated after optional has been decided, so a word that carries the closing bracket
        // still counts as inside it. In "[ANY ...]" the depth goes to 1 at the first word and back
        // to 0 at the second.
        optional_depth += static_cast<int>(std::count(word.begin(), word.end(), '[') -
                                           std::count(word.begin(), word.end(), ']'));
        const bool repeats = word.find("...") != word.npos;
        // Cuts the name out of its brackets and dots: "[PARAMETER" becomes "PARAMETER", and "...]"
        // becomes empty.
        const size_t first = std::min(word.find_first_not_of("[]."), word.size());
        word.remove_prefix(first);
        word = word.substr(0, std::min(word.find_first_of("[]."), word.size()));
        if (word.empty()) {
            // A word of dots alone says that the argument before it may be given again. With no
            // argument before it there is nothing to mark.
            if (repeats && !arguments.empty()) arguments[last].repeated = true;
            continue;
        }
        const auto same = [word](const UsageArgument& known) { return known.name == word; };
        const auto known = std::find_if(arguments.begin(), arguments.end(), same);
        // For a name not seen before, this is the current size, which is the index the element
        // gets when it is added below. It has to be taken first, since push_back may invalidate
        // known.
        last = static_cast<size_t>(known - arguments.begin());
        if (known == arguments.end()) {
            arguments.push_back({word, optional, repeats});
        } else {
            // Named again: given once where it is required, more often where it repeats.
            known->optional = known->optional && optional;
            known->repeated = true;
        }
    }
    return arguments;
}

// Any repeated argument lifts the upper limit for the whole call. For sch_param two are required
// and PARAMETER repeats, so 2 or more fit; sch_entry fits 3 only; "[ANY ...]" fits any count, 0
// included.
bool takes(const FunctionHelp& help, size_t count) {
    size_t required = 0;
    size_t most = 0;
    bool repeats = false;
    for (const UsageArgument& argument : usage_arguments(help)) {
        required += argument.optional ? 0 : 1;
        ++most;
        repeats = repeats || argument.repeated;
    }
    return count >= required && (repeats || count <= most);
}

std::string help_text(const FunctionHelp& help) {
    std::string text = usage_line(help) + std::string(help.summary) + "\narguments:\n";
    for (const std::string_view line : lines_of(help.arguments))
        text += "  " + std::string(line) + "\n";
    return text + "result: " + std::string(help.result) + "\n";
}

std::string help_json(const FunctionHelp& help) {
    // The table is UTF-8 while json_string is given UTF-16, so each text is decoded on the way.
    const auto json = [](std::string_view text) {
        std::u16string wide;
        decode_utf8(text, wide);
        return json_string(wide);
    };
    const auto boolean = [](bool value) { return value ? "true" : "false"; };
    // The flags come from the usage string and the meanings from the argument description, so the
    // two are joined by name below. The description decides which arguments appear and in what
    // order.
    const std::vector<UsageArgument> usage = usage_arguments(help);
    std::string object = "{\"name\":" + json(help.name) + ",\"arguments\":[";
    const char* separator = "";
    for (const std::string_view line : lines_of(help.arguments)) {
        // "NAME  meaning": the name, then blanks.
        const size_t gap = std::min(line.find(' '), line.size());
        // Descriptions are aligned with a varying number of blanks: in "FILE      the file to
        // rename" the name ends at 4 and the meaning starts at 10. A line without blanks gives an
        // empty meaning, as both positions stop at its end.
        const size_t meaning = std::min(line.find_first_not_of(' ', gap), line.size());
        const std::string_view name = line.substr(0, gap);
        const auto named = [name](const UsageArgument& argument) { return argument.name == name; };
        // A name that is described but absent from the usage string is still listed, with the
        // default flags of UsageArgument.
        const auto in_usage = std::find_if(usage.begin(), usage.end(), named);
        const UsageArgument shown = in_usage == usage.end() ? UsageArgument{name} : *in_usage;
        object += separator;
        object += "{\"name\":" + json(name) + ",\"meaning\":" + json(line.substr(meaning)) +
                  ",\"optional\":" + boolean(shown.optional) +
                  ",\"repeated\":" + boolean(shown.repeated) + "}";
        separator = ",";
    }
    // A function that always returns null says so as JSON's null.
    const std::string result = help.result == "null" ? "null" : json(help.result);
    return object + "],\"result\":" + result + ",\"summary\":" + json(help.summary) + "}";
}

std::u16string nearest_name(std::u16string_view name, const std::vector<std::u16string>& names) {
    // Near enough: a third of the name's characters changed at most, and at least two allowed.
    const size_t allowed = std::max<size_t>(2, name.size() / 3);
    const std::u16string* nearest = nullptr;
    // Starting one above the limit lets a single comparison do two jobs: a candidate must be
    // within allowed and better than the best so far. For a name of 12 characters allowed is 4 and
    // this starts at 5. On equal distances the earlier candidate stays.
    size_t nearest_distance = allowed + 1;
    for (const std::u16string& candidate : names) {
        // Names whose lengths differ by more than allowed are never near: no distance is
        // worked out, so a long name costs no more than a short one.
        const size_t longer = std::max(name.size(), candidate.size());
        // One edit changes the length by at most one, so the difference in length is the least the
        // distance can be. Subtracting the shorter from the longer keeps the unsigned result from
        // wrapping.
        if (longer - std::min(name.size(), candidate.size()) > allowed) continue;
        const size_t distance = edit_distance(name, candidate);
        if (distance < nearest_distance) {
            nearest = &candidate;
            nearest_distance = distance;
        }
    }
    // An empty text means that nothing was near enough, and callers test for it. Otherwise the
    // result is a copy, independent of names.
    return nearest == nullptr ? u"" : *nearest;
}

}  // namespace veqhost
