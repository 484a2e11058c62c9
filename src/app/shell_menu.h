// The "Zenvora" entry of the Explorer context menu: the table of file types
// and actions, and writing and removing its keys below the current user's
// classes. Each submenu item starts the program as
//   "<executable>" --action <id> "<clicked file>"
// Run on one thread at a time (the UI thread, or a command-line mode).
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string_view>

#include "platform/registry.h"

namespace zv::app {

struct ShellAction {
  std::string_view id;     // ASCII, travels on the command line
  std::string_view label;  // the menu text
};

struct ShellMenuGroup {
  std::span<const std::string_view> extensions;  // lower case, with the dot
  std::span<const ShellAction> actions;          // in menu order
};

extern const std::array<ShellMenuGroup, 4> shell_menu_groups;

// Writes the menu for every extension of the table, each extension's old
// entry deleted first, then tells the shell that associations changed.
// `executable_path` is UTF-8. The first registry failure stops at once and
// is returned (nothing is notified); what was written before stays.
std::expected<void, platform::RegistryError> register_shell(std::string_view executable_path);

// Deletes every extension's entry, ignoring failures, then notifies the
// shell. The keys above each entry stay.
void unregister_shell();

}  // namespace zv::app
