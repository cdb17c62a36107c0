// The commands that read a macro script: run (the whole script checked, then called line by line;
// at a terminal, each line as it is entered) and check (every problem a run would stop at, and
// every argument count a function's usage does not allow, printed as found).
#ifndef VEQHOST_SCRIPT_COMMANDS_H
#define VEQHOST_SCRIPT_COMMANDS_H

#include "command_line.h"

namespace veqhost {

int run_script(const Invocation& invocation);
int check_script(const Invocation& invocation);

}  // namespace veqhost

#endif
