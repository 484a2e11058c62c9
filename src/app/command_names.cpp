/*
 * Maps page command names to the Command enum, and back, through one table of twelve pairs. Lookup
 * by name first rejects any length that no name has, then compares linearly.
 */
#include "app/command_names.h"

#include <array>
#include <utility>

namespace zv::app {
namespace {

constexpr std::array<std::pair<std::string_view, Command>, 12> kCommands{{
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

}  // namespace

std::optional<Command> select_command(std::string_view name) {
  // The lengths of the twelve names: for example, "zv_app_info" is 11, "zv_read_file" 12,
  // "zv_clear_downloads" 18 and "zv_open_downloads_folder" 24; no other length can match.
  switch (name.size()) {
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
    case 24:
      break;
    default:
      return std::nullopt;
  }
  for (const auto& [candidate, command] : kCommands) {
    if (candidate == name) return command;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  for (const auto& [candidate, c] : kCommands) {
    if (c == command) return candidate;
  }
  // An empty view is returned for a value that is not in the table.
  return {};
}

}  // namespace zv::app
