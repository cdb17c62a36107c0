// How the host shows a call: as text for people, or as one JSON object a line.
#ifndef VEQHOST_OUTPUT_H
#define VEQHOST_OUTPUT_H

#include <optional>
#include <string>
#include <vector>

#include "library.h"

namespace veqhost {

// The result entry by entry, numbered ("N: TEXT"), as the function made it, then the delivered
// report chain.
std::string text_output(const Outcome& outcome);
// A result list as a JSON array of its strings (null for a missing string), or null.
std::string json_result(const zstr_StringList* result);
// A report chain as a JSON object, or null.
std::string json_report(const zerr_ErrorReport* report);

// Tells a problem that keeps veqhost from going on on standard error; returns kUnusable.
int unusable(const std::string& problem);

// Flushes standard output. False when a write of it failed, which is then told on standard
// error, but for a broken pipe: its reader has gone and wants nothing more.
bool output_written();

// One JSON object and a line feed; script_line is the call's line when it came from a script.
std::string json_output(const std::u16string& name, const std::vector<std::u16string>& arguments,
                        const Outcome& outcome, std::optional<int> script_line);

}  // namespace veqhost

#endif
