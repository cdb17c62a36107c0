// How the host shows a call: as text for people, or as one JSON object a line.
#ifndef VEQHOST_OUTPUT_H
#define VEQHOST_OUTPUT_H

#include <optional>
#include <string>
#include <vector>

#include "library.h"

namespace host {

// The result entry by entry, as the function made it, then the delivered report chain.
std::string text_output(const Outcome& outcome);
// One JSON object and a line feed; script_line is the call's line when it came from a script.
std::string json_output(const std::u16string& name, const std::vector<std::u16string>& arguments,
                        const Outcome& outcome, std::optional<int> script_line);

}  // namespace host

#endif
