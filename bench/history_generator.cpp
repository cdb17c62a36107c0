/*
 * Builds the text of a processing history in memory and writes it to disk in pieces of about 1
 * MiB. write_history draws each step from a pseudo-random generator with a fixed start state,
 * append_step lays the step out as lines, and a TextWriter swaps in non-ASCII characters where the
 * chosen text kind asks for them. Generator and writer carry their state from step to step, so an
 * added, dropped or moved draw can change all the output after it.
 */
#include "history_generator.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace veqbench {
namespace {

// xorshift64: fixed seed, same sequence on every platform.
class Random {
  public:
    // The state must never be zero, as shifts and xors would keep it there. A nonzero start is
    // enough: each of the three steps is reversible, so none turns another state into zero.
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

  private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

struct Step {
    const char* name;
    const char* extension;
    const char* const* parameters;  // null-terminated
};

const char* const kCorrection[] = {"cloud mask on, shadow mask on, water mask off",
                                   "haze 0.25 from dark objects in bands 1 2 3", nullptr};
const char* const kSignature[] = {"FRACTION = 0.90 CONFIDENCE = 0.80 ITERATIONS = 12",
                                  "training set 4 from plot12_training.shp", nullptr};
const char* const kParameters[] = {"THRESHOLD=0.5 NCLASSES=6 MINIMUM=0.05 MAXIMUM=0.95",
                                   "mode fast, background class excluded", nullptr};
const char* const kImage[] = {"TOLERANCE = 1.5 NCLASSES = 4 METHOD = maximum likelihood",
                              "output plot12c.img with colour table plot12.clr", nullptr};
const char* const kReport[] = {"TOLERANCE = 1.5 SAMPLES = 2500 SEED = 17",
                               "IMPORTANCE VALID = 120 MISSED = 7 FALSE = 3",
                               "format text, columns class valid missed false", nullptr};
// These lines carry bytes above 0x7F even with Text::ascii. A hex digit right after an escape
// would be read as part of it.
const char* const kCore[] = {"bands 1 2 3 4 5 7, resampled to 30 m, nearest",
                             "site r\xC3\xA9sum\xC3\xA9: Gel\xC3\xA4nde Nord, 2 scenes", nullptr};
const char* const kFilter[] = {"kernel 5x5 median over the classified image",
                               "passes 2, edge pixels copied unchanged", nullptr};

// write_history picks with below(6), so that bound must follow the number of entries, and
// kFinalStep takes index 1, which must stay the signature step.
const Step kSteps[] = {
    {"CORRECT", ".corenv", kCorrection}, {"SIGNATURE", ".asd", kSignature},
    {"PARAMETERS", ".aps", kParameters}, {"CLASSIFY", ".img", kImage},
    {"REPORT", ".report", kReport},      {"FILTER", ".flt", kFilter},
};
const Step kCoreStep{"PROCESS", ".zyrta", kCore};
const Step& kFinalStep = kSteps[1];

// Appends the lines' own text (not their separators or markers): as it is, or with every second
// (mostly ASCII: every 22nd) letter or digit replaced by a non-ASCII character, cycling through
// the replacements.
class TextWriter {
  public:
    explicit TextWriter(Text text) : text_(text) {}
    void append(std::string& out, std::string_view part) {
        if (text_ == Text::ascii) {
            out += part;
            return;
        }
        const uint64_t period = text_ == Text::mostly_ascii ? 22 : 2;
        for (char c : part) {
            const bool alphanumeric =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            // seen_ counts letters and digits only, across calls. With period 2 a fresh writer
            // turns CORRECT into CéRßE€T. Bytes of a multi-byte character fall outside the three
            // ranges and are copied unchanged, so the output stays valid UTF-8.
            if (alphanumeric && seen_++ % period == period - 1) {
                out += kReplacements[next_++ % std::size(kReplacements)];
            } else {
                out += c;
            }
        }
    }

  private:
    // é ß € ω ä 中 ñ 𝄞: two, three and four bytes in UTF-8.
    static constexpr const char* kReplacements[] = {
        "\xC3\xA9", "\xC3\x9F",     "\xE2\x82\xAC", "\xCF\x89",
        "\xC3\xA4", "\xE4\xB8\xAD", "\xC3\xB1",     "\xF0\x9D\x84\x9E",
    };
    Text text_;
    uint64_t seen_ = 0;
    uint64_t next_ = 0;
};

// The bars, the parameter markers and the extension bypass the writer, so they stay ASCII in every
// text kind.
void append_step(std::string& out, const Step& step, Random& random, TextWriter& writer) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u/%02u/24 %02u:%02u:%02u", 1 + random.below(12),
                  1 + random.below(28), random.below(24), random.below(60), random.below(60));
    out += "| ";
    writer.append(out, stamp);
    out += " | ";
    writer.append(out, step.name);
    out += " | ";
    writer.append(out, "plot" + std::to_string(random.below(100)));
    out += step.extension;
    out += '\n';
    for (const char* const* p = step.parameters; *p != nullptr; ++p) {
        out += "\t>>  ";
        writer.append(out, *p);
        out += '\n';
    }
    if (random.below(500) == 0) {  // a long parameter line, read in several pieces
        out += "\t>>  ";
        writer.append(out, "notes " + std::string(1500 + random.below(2500), 'x'));
        out += '\n';
    }
}

}  // namespace

void write_history(const std::filesystem::path& path, uint64_t bytes, Text text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path.string());
    Random random;
    TextWriter writer(text);
    std::string final_step;
    append_step(final_step, kFinalStep, random, writer);
    std::string chunk = "Processing History File for plot12.img\n";
    uint64_t written = 0;
    std::string step;
    while (true) {
        step.clear();
        append_step(step, random.below(40) == 0 ? kCoreStep : kSteps[random.below(6)], random,
                    writer);
        // The final step is built before the loop so that its size can be reserved here. The first
        // step that does not fit beside it is dropped and ends the loop, so the file falls short
        // of the limit by less than that step's size. A very small limit still gives the header
        // and the final step.
        if (written + chunk.size() + step.size() + final_step.size() > bytes) break;
        chunk += step;
        if (chunk.size() >= (1u << 20)) {
            file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += final_step;
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // A failed write leaves the stream in its failed state, so this one check also reports
    // failures of the earlier pieces.
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

uint64_t parse_size(const std::string& text) {
    if (text.empty()) return 0;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // The rest must be one known unit or nothing: 64M gives 64 << 20 = 67108864, while 1KB, 1k and
    // -5 give 0.
    const std::string unit = text.substr(i);
    if (unit.empty()) return value;
    if (unit == "K") return value << 10;
    if (unit == "M") return value << 20;
    if (unit == "G") return value << 30;
    return 0;
}

}  // namespace veqbench
