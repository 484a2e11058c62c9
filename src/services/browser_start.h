// Starting the user's browser on the sign-in page in a small app-mode window:
// the program named by ZV_DESKTOP_BROWSER, else the default https browser
// when it belongs to a known browser family, else the system's own way of
// opening an address. The browser is started and never waited for.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace zv::services {

// ProgId beginnings of the browsers that take "--app=" and "--window-size=",
// in the order they are tried.
inline constexpr std::array<std::string_view, 6> browser_prog_id_prefixes = {
    "ChromeHTML", "ChromeBHTML", "MSEdgeHTM", "BraveHTML", "VivaldiHTM", "ChromiumHTM",
};

// Where the default https handler is registered, below the current user.
inline constexpr std::string_view kHttpsUserChoiceKey =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice";

struct BrowserCommand {
  std::string program;
  std::vector<platform::Argument> args;
  bool operator==(const BrowserCommand&) const = default;
};

// The first prefix of browser_prog_id_prefixes that `prog_id` begins with
// (bytes compared exactly), or none.
std::optional<std::string_view> matching_browser_prefix(std::string_view prog_id);

// The program of a registered open command: the text after its leading
// double quote up to the next one (or the end). None when the text does not
// begin with a double quote.
std::optional<std::string> program_of_open_command(std::string_view command_text);

// The "--profile-directory=" argument of a registered open command: from that
// text up to the first " --" after it (or the end), double quotes removed.
std::optional<std::string> profile_argument_of(std::string_view command_text);

// The command that opens `page_address`, chosen from what the system told:
// the ZV_DESKTOP_BROWSER value (none when unset or not valid Unicode), the
// https handler's ProgId, and the open command registered for that ProgId.
// Each later input only counts when the earlier ones leave the choice open.
BrowserCommand choose_browser_command(std::string_view page_address,
                                      const std::optional<std::string>& env_browser,
                                      const std::optional<std::string>& prog_id,
                                      const std::optional<std::string>& open_command);

// Chooses the browser from the environment and the registry and starts it on
// `page_address` without a console window and without waiting. The error is
// "Tarayıcı açılamadı: " followed by the start error. Any thread.
std::expected<void, std::string> launch_sign_in_browser(std::string_view page_address);

}  // namespace zv::services
