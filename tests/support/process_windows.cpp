// Children on Windows: CreateProcessW with inherited handles for the standard streams, ended by
// TerminateProcess. Windows has no way to run a child as another user without that user's
// password, so the unprivileged user is not offered.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "subprocess.h"

namespace {
constexpr int kStartAttempts = 5;
}  // namespace

namespace veqtest {

struct ChildProcess::Native {
    HANDLE process = nullptr;
    HANDLE input = INVALID_HANDLE_VALUE;  // the write end of a held-open standard input
};

namespace {

// What kill() has TerminateProcess give as the exit code: what a POSIX shell shows for SIGKILL.
constexpr UINT kKilledExitCode = 137;

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// One argument as the Microsoft C runtime (and CommandLineToArgvW) reads it back: quoted when it
// holds a blank, a quote or nothing; backslashes doubled before a quote, which is escaped.
std::u16string quote(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
        return argument;
    }
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

// Applies environment changes to this process for the spawn, and undoes them afterwards.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const EnvironmentChanges& changes) {
        for (const auto& [name, value] : changes) {
            const std::u16string name16(name.begin(), name.end());
            saved_.push_back({name16, current(name16)});
            SetEnvironmentVariableW(wide(name16), value ? wide(*value) : nullptr);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            SetEnvironmentVariableW(wide(it->name), it->value ? wide(*it->value) : nullptr);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    struct Saved {
        std::u16string name;
        std::optional<std::u16string> value;
    };
    static std::optional<std::u16string> current(const std::u16string& name) {
        const DWORD size = GetEnvironmentVariableW(wide(name), nullptr, 0);
        if (size == 0) return std::nullopt;
        std::u16string value(size, u'\0');
        value.resize(
            GetEnvironmentVariableW(wide(name), reinterpret_cast<wchar_t*>(value.data()), size));
        return value;
    }
    std::vector<Saved> saved_;
};

// A handle the child inherits; INVALID_HANDLE_VALUE on failure.
HANDLE inheritable(const fs::path& path, bool for_writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose read end the child inherits; the write end stays this process's own.
bool held_pipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

std::optional<std::string> unprivileged_user_unavailable() {
    return "Windows runs a child as another user only with that user's password";
}

std::optional<std::string> root_unavailable() {
    return "Windows has no root user";
}

std::optional<std::string> address_limit_unavailable() {
    return "Windows has no shell that limits a child's address space";
}

int killed_exit_code() {
    return static_cast<int>(kKilledExitCode);
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::u16string>& arguments,
                           const EnvironmentChanges& environment,
                           const std::optional<std::string>& input, RunAs user)
    : native_(std::make_unique<Native>()) {
    if (user == RunAs::unprivileged_user) {
        ADD_FAILURE() << "cannot start " << program << ": " << *unprivileged_user_unavailable();
        return;
    }
    HANDLE in = INVALID_HANDLE_VALUE;
    if (input) {
        write_bytes(streams_ / "in", *input);
        in = inheritable(streams_ / "in", false);
    } else if (!held_pipe(in, native_->input)) {
        in = INVALID_HANDLE_VALUE;
    }
    const HANDLE out = inheritable(streams_ / "out", true);
    const HANDLE err = inheritable(streams_ / "err", true);
    std::u16string command_line = u"\"" + program.u16string() + u"\"";
    for (const auto& argument : arguments) command_line += u" " + quote(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    BOOL started = FALSE;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        const ScopedEnvironment changed(environment);
        // Wine now and then refuses a start under load with ERROR_INTERNAL_ERROR; a later try
        // succeeds, so a busy machine does not fail a test that has nothing to do with it.
        for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
            started =
                CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(command_line.data()),
                               nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
            if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
            Sleep(50);
        }
    }
    const DWORD start_error = GetLastError();
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << ": Windows error " << start_error;
        close_input();
        return;
    }
    CloseHandle(child.hThread);
    native_->process = child.hProcess;
}

ChildProcess::~ChildProcess() {
    if (started() && !exit_code_) {
        kill();
        wait();
    }
    close_input();
    if (native_->process != nullptr) CloseHandle(native_->process);
}

bool ChildProcess::started() const {
    return native_->process != nullptr;
}

bool ChildProcess::write_input(std::string_view bytes) {
    if (native_->input == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(native_->input, bytes.data(), wanted, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

void ChildProcess::close_input() {
    if (native_->input != INVALID_HANDLE_VALUE) CloseHandle(native_->input);
    native_->input = INVALID_HANDLE_VALUE;
}

void ChildProcess::kill() {
    if (started() && !exit_code_) TerminateProcess(native_->process, kKilledExitCode);
}

int ChildProcess::wait() {
    close_input();
    if (!started()) return -1;
    if (exit_code_) return *exit_code_;
    WaitForSingleObject(native_->process, INFINITE);
    DWORD code = 0;
    exit_code_ = GetExitCodeProcess(native_->process, &code) ? static_cast<int>(code) : -1;
    return *exit_code_;
}

fs::path veqhost_path() {
    return program_folder() / "veqhost.exe";
}

}  // namespace veqtest
