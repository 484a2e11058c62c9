// The application context: identity, compiled-in pages, the default window
// icon and the permission table, built once at start-up and handed to the
// shell.
#pragma once

#include <expected>
#include <string>

#include "shell/context.h"

namespace zv::config {

// Error only when the permission table cannot be built (a fault of the
// build); a default window icon that cannot be made is simply left out.
std::expected<shell::Context, std::string> app_context();

}  // namespace zv::config
