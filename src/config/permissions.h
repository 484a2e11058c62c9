// Which pages, in which window, may call which commands: the program's twelve
// and the shell's four event commands, in the window "main" only, from the
// shell's local pages, from https pages on the default site's host (default
// port, any path) and from http://localhost:8099. Everything else is refused
// before any of the program's code runs.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shell/permissions.h"

namespace zv::config {

// The program's command names, in name order.
const std::vector<std::string>& program_commands();

// The table, every pattern compiled. Fails only if a fixed pattern does not
// compile, which would be a fault of this build.
std::expected<shell::PermissionTable, std::string> build_permission_table();

}  // namespace zv::config
