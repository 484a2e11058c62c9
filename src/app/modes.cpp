/*
 * Picks the start mode from exact argument matches, checking for registration before
 * unregistration.
 */
#include "app/modes.h"

#include <algorithm>
#include <string_view>

namespace zv::app {

Mode find_mode(const std::vector<std::string>& args) {
  auto has = [&](std::string_view text) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == text; });
  };
  if (has("--register-shell")) return Mode::register_shell;
  if (has("--unregister-shell")) return Mode::unregister_shell;
  return Mode::ordinary;
}

}  // namespace zv::app
