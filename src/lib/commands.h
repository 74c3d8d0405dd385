// The command dispatcher: the program's own commands called by pages, matched by exact
// name in one table whose rows say how each runs and which handler serves it.
#pragma once
#include "shell/call.h"

namespace app {

// True when the call names one of the program's commands: it is then answered, now or
// by the task it started. False leaves the call to the shell ("Command NAME not found").
bool dispatch_command(shell::Call&& call);

}  // namespace app
