// The program's command handler: picks one of the twelve commands by its
// exact name, takes its arguments ("path" from the page, state from the
// shell) and replies. Synchronous commands reply before it returns; the two
// asynchronous ones run as tasks on the shell's run time.
#pragma once

#include "shell/command.h"

namespace zv::app {

// True for each of the twelve names, whatever the command then replies;
// false, unanswered, for any other name.
bool command_dispatcher(shell::CommandRequest request);

}  // namespace zv::app
