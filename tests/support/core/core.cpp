/*
 * Gives the tests their scratch folders, whole-file reads and writes, text conversions, and a way
 * to call an exported function and keep what it returned. A call goes through HostCall, which
 * lends its argument strings as raw pointers; call_and_copy then copies the result list and the
 * report chain into plain values and releases the originals. TempFolder and PreferencesFile undo
 * their effect in their destructors, so their lifetimes bound the folder and the environment
 * variable.
 */
#include "core.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "text.h"

namespace veqtest {

// The random part is drawn once per process and the serial is shared by all its folders, so names
// differ both between processes and within one.
TempFolder::TempFolder(std::string_view purpose) {
    static std::atomic<unsigned> serial{0};
    static const unsigned run = std::random_device{}();
    char random_part[16];
    std::snprintf(random_part, sizeof random_part, "%08x", run);
    const std::string stem = std::string(purpose) + "-" + random_part + "-";
    // A name some other process took already is simply passed over.
    do {
        // create_directory returns false for a folder that already exists, which moves on to the
        // next serial; other failures, such as a missing temporary directory, throw and end the
        // loop.
        path_ = fs::temp_directory_path() / (stem + std::to_string(serial++));
    } while (!fs::create_directory(path_));
}

TempFolder::~TempFolder() {
    remove_tree(path_);
}

fs::path TempFolder::operator/(std::string_view name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty string.
std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below;
    // the destructor would lose it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + utf8(path16(path)));
}

Snapshot snapshot(const fs::path& folder) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // A regular file that cannot be read throws here instead of dropping out of the
            // snapshot. Folders are not recorded, so an empty one leaves no trace.
            files[fs::relative(entry.path(), folder)] = read_bytes(entry.path()).value();
        }
    }
    return files;
}

// Meant for showing text: an unpaired surrogate comes out as its code in angle brackets, such as
// <D800>, so malformed UTF-16 neither fails nor disappears.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For D83D DE00, 0x3D shifted by ten is 0xF400, and adding 0x10000 and 0x200 gives
            // U+1F600. The extra step of i then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "<%04X>", static_cast<unsigned>(c));
            out += shown;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: its top four bits, then two groups of six.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8(const char16_t* text) {
    return text == nullptr ? std::string("<null>") : utf8(std::u16string_view(text));
}

std::string utf8_as_written(std::u16string_view text) {
    return veqhost::encode_utf8(text);
}

std::u16string utf16(std::string_view text) {
    std::u16string decoded;
    if (!veqhost::decode_utf8(text, decoded)) {
        throw std::runtime_error("not UTF-8: " + escaped(text));
    }
    return decoded;
}

std::u16string path16(const fs::path& path) {
    return path.u16string();
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so a literal \x in the input cannot be mistaken for an
        // escaped byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += ch;
        } else {
            char shown[8];
            std::snprintf(shown, sizeof shown, "\\x%02X", byte);
            out += shown;
        }
    }
    return out;
}

std::string quoted(const fs::path& path) {
    std::string out = "\"";
    for (const char c : utf8(path16(path))) {
        // A quote inside the path is doubled: a"b becomes "a""b".
        if (c == '"') out += c;
        out += c;
    }
    return out + "\"";
}

// Copies the chain from its head back through the previous reports, then releases it, so the
// caller's pointer must not be used afterwards.
std::vector<Report> take_reports(zerr_ErrorReport* chain) {
    std::vector<Report> reports;
    for (const zerr_ErrorReport* r = chain; r != nullptr; r = zerr_ReportPrevious(r)) {
        const char16_t* function = zerr_ReportFunction(r);
        const char16_t* message = zerr_ReportMessage(r);
        reports.push_back({function == nullptr ? u"" : function, zerr_ReportLine(r),
                           zerr_ReportSeverity(r), message == nullptr ? u"" : message});
    }
    standin_ReleaseErrorReport(chain);
    return reports;
}

HostCall::HostCall(veq_ApplicationFunction function, std::vector<std::u16string> arguments)
    : function_(function), arguments_(std::move(arguments)) {
    // The pointers refer to the member's strings, since the parameter has been moved from;
    // arguments_ must stay unchanged while they are in use.
    for (const auto& argument : arguments_) pointers_.push_back(argument.c_str());
}

zstr_StringList* HostCall::operator()(zerr_ErrorReport** slot) const {
    return function_(nullptr, nullptr, static_cast<int32_t>(pointers_.size()),
                     pointers_.empty() ? nullptr : pointers_.data(), slot);
}

CallResult call_and_copy(veq_ApplicationFunction function,
                         const std::vector<std::u16string>& arguments, bool with_slot) {
    zerr_ErrorReport* report = nullptr;
    // The HostCall is a temporary, so the argument strings are gone once this statement ends.
    // Without a slot, report stays null and the outcome has no reports.
    zstr_StringList* list = HostCall(function, arguments)(with_slot ? &report : nullptr);
    CallResult outcome;
    if (list != nullptr) {
        const int32_t count = zstr_ListEntryCount(list);
        if (count < 0) outcome.faults.push_back("the result list counts " + std::to_string(count));
        // Set even for an empty list, so that it can be told from a null return.
        outcome.result.emplace();
        for (int32_t i = 0; i < count; ++i) {
            const char16_t* entry = list->strings[i];
            if (entry == nullptr) {
                outcome.faults.push_back("entry " + std::to_string(i) + " of the result is null");
            }
            // A null entry is kept as an empty string, so later entries keep their index.
            outcome.result->emplace_back(entry == nullptr ? u"" : entry);
        }
        zerr_ErrorReport* delete_slot = nullptr;
        zstr_StringListDelete(list, &delete_slot);
        if (delete_slot != nullptr) outcome.faults.push_back("deleting the result gave a report");
        standin_ReleaseErrorReport(delete_slot);
    }
    // This check has to precede take_reports, which turns null texts into empty ones and releases
    // the chain.
    for (const zerr_ErrorReport* r = report; r != nullptr; r = zerr_ReportPrevious(r)) {
        if (zerr_ReportFunction(r) == nullptr || zerr_ReportMessage(r) == nullptr) {
            outcome.faults.push_back("a report without a function or a message");
        }
    }
    outcome.reports = take_reports(report);
    return outcome;
}

std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << utf8(report.function) << " line " << report.line << " severity "
               << report.severity << ": " << utf8(report.message);
}

std::string describe(const std::vector<Report>& reports) {
    std::ostringstream out;
    for (const Report& report : reports) out << "\n  " << report;
    return out.str();
}

namespace {
constexpr std::string_view kPreferencesVariable = "ZCOMMON_PREFERENCES";
}  // namespace

// The earlier value is read before the variable is overwritten; an unset variable is remembered as
// no value, so the destructor unsets it again.
PreferencesFile::PreferencesFile(fs::path path)
    : path_(std::move(path)), earlier_(environment(kPreferencesVariable)) {
    const std::u8string name = path_.u8string();
    set_environment(kPreferencesVariable, std::string(name.begin(), name.end()));
}

PreferencesFile::~PreferencesFile() {
    try {
        if (earlier_) {
            set_environment(kPreferencesVariable, *earlier_);
        } else {
            unset_environment(kPreferencesVariable);
        }
    } catch (const std::exception&) {
        // Nothing to report to from here; the next preferences file sets its own path anyway.
    }
}

}  // namespace veqtest
