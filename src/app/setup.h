// The set-up hook: runs once on the UI thread when the event loop is ready,
// before any window exists. It loads the download records, queues the first
// start's files, and builds the one window, "main", on the site address.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace zv::app {

// `args`: the program's own, as platform::native_arguments gives them.
// Error: the shell's text when the window or its web view cannot be built.
// An invalid site address ends the program here, with "geçersiz site adresi".
std::expected<void, std::string> setup_app(shell::AppHandle& app, std::vector<std::string> args);

// The window labelled "main" with its web view, or none; any thread.
std::optional<shell::Window> main_window(const shell::AppHandle& app);

}  // namespace zv::app
