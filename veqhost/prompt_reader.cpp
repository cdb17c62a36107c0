#include "prompt_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#if VEQ_LINE_EDITING
#include <fcntl.h>
#include <histedit.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veqhost {

namespace {

constexpr const char* kPrompt = "veqhost> ";

// A plain line of standard input, as a terminal without line editing gives it.
bool read_plain_line(std::string& line, size_t longest) {
    std::fputs(kPrompt, stderr);
    std::fflush(stderr);
    line.clear();
    bool read = false;
    for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin)) {
        read = true;
        if (line.size() <= longest + 1 || c == '\n') line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return read;
}

}  // namespace

#if VEQ_LINE_EDITING

struct PromptReader::State {
    std::vector<std::string> names;
    EditLine* editor = nullptr;
    History* history = nullptr;
    std::string history_file;  // empty: no history kept across sessions
};

namespace {

const char* prompt(EditLine* /*editor*/) {
    return kPrompt;
}

// The history file, made private (its folder 0700, the file 0600) before libedit writes it;
// empty when no state folder is known or it cannot be made.
std::string private_history_file() {
    namespace fs = std::filesystem;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder;
    if (state != nullptr && *state == '/') {
        folder = fs::path(state) / "veqhost";
    } else if (home != nullptr && *home == '/') {
        folder = fs::path(home) / ".local" / "state" / "veqhost";
    } else {
        return {};
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0700) != 0) return {};
    const fs::path file = folder / "history";
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return {};
    const bool private_file = ::fchmod(descriptor, 0600) == 0;
    ::close(descriptor);
    return private_file ? file.string() : std::string();
}

// Tab: the first word completed among the names (as far as they agree; all of them listed when
// they part), any later word left alone.
unsigned char complete(EditLine* editor, int /*key*/) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    const auto& names = static_cast<PromptReader::State*>(data)->names;
    const LineInfo* line = el_line(editor);
    const std::string_view before(line->buffer, static_cast<size_t>(line->cursor - line->buffer));
    const size_t start = before.find_first_not_of(" \t");
    if (start != before.npos && before.find_first_of(" \t", start) != before.npos) return CC_ERROR;
    const std::string_view typed = start == before.npos ? "" : before.substr(start);
    std::vector<std::string_view> matches;
    for (const std::string& name : names) {
        if (name.starts_with(typed)) matches.push_back(name);
    }
    if (matches.empty()) return CC_REFRESH_BEEP;
    std::string_view common = matches.front();
    for (const std::string_view match : matches) {
        size_t same = 0;
        while (same < common.size() && same < match.size() && common[same] == match[same]) ++same;
        common = common.substr(0, same);
    }
    std::string insert(common.substr(typed.size()));
    if (matches.size() == 1) insert += ' ';
    if (!insert.empty()) {
        el_insertstr(editor, insert.c_str());
        return CC_REFRESH;
    }
    std::fputs("\n", stderr);
    for (const std::string_view match : matches) {
        std::fprintf(stderr, "%.*s  ", static_cast<int>(match.size()), match.data());
    }
    std::fputs("\n", stderr);
    return CC_REDISPLAY;
}

}  // namespace

PromptReader::PromptReader(std::vector<std::string> names) : state_(std::make_unique<State>()) {
    state_->names = std::move(names);
    state_->editor = el_init("veqhost", stdin, stderr, stderr);
    if (state_->editor == nullptr) return;
    state_->history = history_init();
    HistEvent event;
    if (state_->history != nullptr) {
        history(state_->history, &event, H_SETSIZE, 1000);
        history(state_->history, &event, H_SETUNIQUE, 1);
        state_->history_file = private_history_file();
        if (!state_->history_file.empty()) {
            history(state_->history, &event, H_LOAD, state_->history_file.c_str());
        }
        el_set(state_->editor, EL_HIST, history, state_->history);
    }
    el_set(state_->editor, EL_EDITOR, "emacs");
    el_set(state_->editor, EL_PROMPT, prompt);
    el_set(state_->editor, EL_CLIENTDATA, state_.get());
    // The wide form keeps the names as given; the narrow one copies them and never frees the
    // copies.
    el_wset(state_->editor, EL_ADDFN, L"veqhost-complete", L"complete a function name", complete);
    el_set(state_->editor, EL_BIND, "^I", "veqhost-complete", nullptr);
    // A NUL typed (Ctrl-V Ctrl-@, or Ctrl-@ alone) goes into the line, where it is refused as in
    // a script file, rather than being a command or dropped.
    el_set(state_->editor, EL_BIND, "^@", "ed-insert", nullptr);
}

PromptReader::~PromptReader() {
    if (state_->editor != nullptr) el_end(state_->editor);
    if (state_->history != nullptr) history_end(state_->history);
}

bool PromptReader::read(std::string& line, size_t longest) {
    if (state_->editor == nullptr) return read_plain_line(line, longest);
    int count = 0;
    const char* text = el_gets(state_->editor, &count);
    if (text == nullptr || count <= 0) return false;
    line.assign(text, std::min(static_cast<size_t>(count), longest + 2));
    if (line.back() != '\n') line.push_back('\n');
    // A line with something in it, as typed, is kept for Up, and saved at once: a session that
    // is killed keeps what it had.
    const std::string_view kept(line.data(), line.size() - 1);
    if (state_->history != nullptr && kept.find_first_not_of(" \t") != std::string_view::npos &&
        kept.find('\0') == std::string_view::npos) {
        HistEvent event;
        history(state_->history, &event, H_ENTER, std::string(kept).c_str());
        if (!state_->history_file.empty()) {
            history(state_->history, &event, H_SAVE, state_->history_file.c_str());
        }
    }
    return true;
}

std::string_view PromptReader::editing() {
    return "libedit (a history in the user's state folder, Tab completing names)";
}

#else

struct PromptReader::State {};

PromptReader::PromptReader(std::vector<std::string> /*names*/) {}
PromptReader::~PromptReader() = default;

bool PromptReader::read(std::string& line, size_t longest) {
    return read_plain_line(line, longest);
}

std::string_view PromptReader::editing() {
    return "none (veqhost was built without libedit)";
}

#endif

}  // namespace veqhost
