// Macro scripts: one call a line, "NAME ARG ...".
#ifndef VEQHOST_SCRIPT_H
#define VEQHOST_SCRIPT_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

struct ScriptCall {
    int line;    // counted from 1
    int column;  // of the name, in characters from 1
    std::u16string name;
    std::vector<std::u16string> arguments;
    // Where each argument begins, and whether it was written in double quotes: what check looks
    // at to warn where a line may mean something else than it says.
    std::vector<int> argument_columns;
    std::vector<bool> argument_quoted;
};

// The words given after a script on the command line, which %1 to %9 in it stand for.
using ScriptArguments = std::vector<std::u16string>;

// A line that cannot be run, and why; the column in characters from 1.
struct ScriptProblem {
    int line;
    int column;
    std::string message;
};

// The rules a script's lines follow. Arguments are separated by blanks or tabs. Inside double
// quotes every character stands for itself (a backslash and a tab too, so Windows paths pass
// unchanged), but a double quote, which is written twice; "" alone is the empty argument. A quote
// may only begin an argument, and a closing quote must be followed by a blank, a tab or the line
// end. Empty lines and lines whose first word starts with # are skipped; a carriage return before
// a line feed is dropped. The script is UTF-8 (a byte-order mark dropped), or UTF-16 with a
// byte-order mark (LE or BE). A line that cannot be parsed (a misplaced or unterminated quote,
// bytes that are not UTF-8, a NUL character, more than kLongestLine bytes) is a problem.
// Given the script's arguments (even none), %1 to %9 in a word stand for them and %% for a
// percent sign; a % before anything else stays, and a %N beyond those given is a problem. Without
// them a script reads as it stands, % included.
//
// ScriptParser reads a script given in pieces of any size and hands each line's call or problem
// on as soon as the line has ended (a problem of length as soon as it is seen), so a script of
// any length is read in memory bounded by its longest line: it holds one line, kLongestLine
// bytes at most.
class ScriptParser {
  public:
    // The longest line in bytes of the script, its line end not counted.
    static constexpr size_t kLongestLine = size_t{1024} * 1024;
    static constexpr const char* kLongestLineText = "1 MiB";

    struct Sink {
        std::function<void(ScriptCall&&)> call;
        std::function<void(ScriptProblem&&)> problem;
    };

    explicit ScriptParser(Sink sink, std::optional<ScriptArguments> arguments = std::nullopt)
        : sink_(std::move(sink)), arguments_(std::move(arguments)) {}
    void feed(std::string_view bytes);
    // The end of the script: its last line, when it has no line feed, is handed on.
    void finish();
    // The line being read, counted from 1: where a failure while reading stands.
    int line() const { return number_; }

  private:
    enum class Encoding { undecided, utf8, utf16le, utf16be };

    void decide(std::string_view head);
    void feed_decided(std::string_view bytes);
    template <typename Unit>
    void tell_too_long(const std::basic_string<Unit>& line);
    template <typename Unit>
    void end_held_line(std::basic_string<Unit>& line);
    template <typename Unit>
    void take(std::basic_string_view<Unit> units, std::basic_string<Unit>& line);
    void end_line(std::string& line);
    void end_line(std::u16string& line);
    void parse_line(std::u16string_view line, bool utf16_hint);

    Sink sink_;
    std::optional<ScriptArguments> arguments_;
    Encoding encoding_ = Encoding::undecided;
    std::string head_;  // what may still be a byte-order mark
    std::string line8_;
    std::u16string line16_;
    std::optional<char> odd_byte_;  // the first byte of a UTF-16 unit split between pieces
    bool too_long_ = false;         // the line is told too long; the rest of it is skipped
    int number_ = 1;
};

// Parses a whole script into the calls of its lines and a problem for each line that cannot be
// parsed, in line order.
void parse_script(std::string_view bytes, std::vector<ScriptCall>& calls,
                  std::vector<ScriptProblem>& problems,
                  std::optional<ScriptArguments> arguments = std::nullopt);

// An argument as a script line writes it: unchanged when it can stand alone, else in quotes
// with its quotes doubled.
std::u16string script_form(std::u16string_view argument);

}  // namespace veqhost

#endif
