// veqhost history: an image's processing history shown line by line, the answers of the five
// queries (got from the library), and with --check the lines that mislead them.
#ifndef VEQHOST_HISTORY_COMMAND_H
#define VEQHOST_HISTORY_COMMAND_H

#include "command_line.h"

namespace veqhost {

int show_history(const Invocation& invocation);

}  // namespace veqhost

#endif
