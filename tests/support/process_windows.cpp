#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include "app.h"
#include "subprocess.h"

namespace veqtest {
namespace {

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
HANDLE inheritable(const std::filesystem::path& path, bool for_writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& environment,
                          const std::optional<std::string>& input) {
    ProcessResult outcome;
    const TempFolder streams;
    write_bytes(streams / "in", input.value_or(""));
    const HANDLE in = inheritable(streams / "in", false);
    const HANDLE out = inheritable(streams / "out", true);
    const HANDLE err = inheritable(streams / "err", true);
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
        started = CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(command_line.data()),
                                 nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    }
    const DWORD start_error = GetLastError();
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << ": Windows error " << start_error;
        return outcome;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(child.hProcess, &code)) outcome.exit_code = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    outcome.out = read_bytes(streams / "out").value_or("");
    outcome.err = read_bytes(streams / "err").value_or("");
    return outcome;
}

std::filesystem::path program_folder() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    EXPECT_FALSE(self.empty()) << "cannot find the test program";
    return std::filesystem::path(self).parent_path();
}

std::filesystem::path veqhost_path() {
    return program_folder() / "veqhost.exe";
}

}  // namespace veqtest
