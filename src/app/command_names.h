// The page's twelve commands, picked by their exact names.
#pragma once

#include <optional>
#include <string_view>

namespace zv::app {

enum class Command {
  app_info,
  read_file,
  take_launches,
  register_shell,
  open_download,
  show_download,
  clear_downloads,
  open_downloads_folder,
  list_downloads,
  drag_download,
  install_update,
  google_sign_in,
};

// The command whose name equals `name` byte for byte, if any. Compares in
// place and only names of a command name's length; never allocates.
std::optional<Command> select_command(std::string_view name);

// The name of a command, as the page calls it.
std::string_view command_name(Command command);

}  // namespace zv::app
