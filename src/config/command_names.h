// The page's twelve commands: one table of their exact names, which the
// dispatcher selects from and the permission table grants.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace zv::config {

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

inline constexpr std::array<std::pair<std::string_view, Command>, 12> kCommands{{
    {"zv_app_info", Command::app_info},
    {"zv_read_file", Command::read_file},
    {"zv_take_launches", Command::take_launches},
    {"zv_register_shell", Command::register_shell},
    {"zv_open_download", Command::open_download},
    {"zv_show_download", Command::show_download},
    {"zv_clear_downloads", Command::clear_downloads},
    {"zv_open_downloads_folder", Command::open_downloads_folder},
    {"zv_list_downloads", Command::list_downloads},
    {"zv_drag_download", Command::drag_download},
    {"zv_install_update", Command::install_update},
    {"zv_google_sign_in", Command::google_sign_in},
}};

// The command whose name equals `name` byte for byte, if any. Never allocates.
constexpr std::optional<Command> select_command(std::string_view name) {
  for (const auto& [candidate, command] : kCommands) {
    if (candidate == name) return command;
  }
  return std::nullopt;
}

// The name of a command, as the page calls it.
constexpr std::string_view command_name(Command command) {
  for (const auto& [candidate, c] : kCommands) {
    if (c == command) return candidate;
  }
  return {};
}

}  // namespace zv::config
