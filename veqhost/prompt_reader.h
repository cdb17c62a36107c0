// The lines typed at run's prompt. Where veqhost was built with libedit they are edited as in a
// shell: a history kept across sessions in the user's state folder, readable by the user alone
// ($XDG_STATE_HOME/veqhost/history, else ~/.local/state/veqhost/history), and Tab completing the
// function names and the prompt's own words. Without it, plain lines are read.
#ifndef VEQHOST_PROMPT_READER_H
#define VEQHOST_PROMPT_READER_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

class PromptReader {
  public:
    // names: what Tab completes as a line's first word.
    explicit PromptReader(std::vector<std::string> names);
    ~PromptReader();
    PromptReader(const PromptReader&) = delete;
    PromptReader& operator=(const PromptReader&) = delete;

    // The next line after the prompt, with its line feed, NUL characters kept (a terminal passes
    // one typed as Ctrl-V Ctrl-@, and libedit tells it by the length it returns); false at the end
    // of input with nothing read. Of a line longer than longest, only longest + 1 bytes and its
    // line feed are kept.
    bool read(std::string& line, size_t longest);

    // What the prompt was built with, for --version.
    static std::string_view editing();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace veqhost

#endif
