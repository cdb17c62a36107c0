// How the host shows a call: as text for people, or as one JSON object a line.
#ifndef VEQHOST_OUTPUT_H
#define VEQHOST_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "library.h"

namespace host {

void print_text(std::FILE* out, const Outcome& outcome);
void print_json(std::FILE* out, const std::u16string& name,
                const std::vector<std::u16string>& arguments, const Outcome& outcome);

}  // namespace host

#endif
