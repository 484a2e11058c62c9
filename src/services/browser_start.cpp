/*
 * Picks and starts the browser for the sign-in page. launch_sign_in_browser gathers the inputs:
 * the ZV_DESKTOP_BROWSER variable, or else the ProgId of the user's https choice. For a ProgId
 * matching browser_prog_id_prefixes, it also reads that class's open command from the classes
 * root. choose_browser_command turns these inputs into a command without touching the system: an
 * app window of the named or default browser, or otherwise rundll32 with url.dll's
 * FileProtocolHandler. The program is started with no console window and is not waited for.
 */
#include "services/browser_start.h"

#include <utility>

#include "platform/registry.h"

namespace zv::services {
namespace {

constexpr std::string_view kBrowserVariable = "ZV_DESKTOP_BROWSER";
constexpr std::string_view kOpenCommandSuffix = "\\shell\\open\\command";
constexpr std::string_view kProfileOption = "--profile-directory=";
constexpr std::string_view kStartFailed = "Tarayıcı açılamadı: ";

BrowserCommand app_window_command(std::string program, std::optional<std::string> profile,
                                  std::string_view page_address) {
  BrowserCommand command{std::move(program), {}};
  // The profile goes before --app as one argument, taken whole with its option name.
  if (profile) command.args.push_back(platform::Argument::ordinary(std::move(*profile)));
  command.args.push_back(platform::Argument::ordinary("--app=" + std::string(page_address)));
  command.args.push_back(platform::Argument::ordinary("--window-size=480,640"));
  return command;
}

BrowserCommand fallback_command(std::string_view page_address) {
  // The fallback has url.dll's FileProtocolHandler open the address with whatever handles its
  // scheme.
  return BrowserCommand{"rundll32.exe",
                        {platform::Argument::ordinary("url.dll,FileProtocolHandler"),
                         platform::Argument::ordinary(std::string(page_address))}};
}

std::optional<std::string> read_registry_text(platform::RegistryRoot root, std::string_view path,
                                              std::string_view name) {
  auto key = platform::open_registry_key(root, path);
  // A missing key and a missing value both give no value; their errors are dropped.
  if (!key) return std::nullopt;
  auto text = key->read_text(name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::string_view> matching_browser_prefix(std::string_view prog_id) {
  for (std::string_view prefix : browser_prog_id_prefixes) {
    // The first matching prefix in list order is returned.
    if (prog_id.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

std::optional<std::string> program_of_open_command(std::string_view command_text) {
  // Only a quoted program path is read; an unquoted command gives no value and the caller falls
  // back.
  if (!command_text.starts_with('"')) return std::nullopt;
  command_text.remove_prefix(1);
  // With no closing quote, find gives npos and the rest of the text is taken.
  return std::string(command_text.substr(0, command_text.find('"')));
}

std::optional<std::string> profile_argument_of(std::string_view command_text) {
  const size_t start = command_text.find(kProfileOption);
  if (start == std::string_view::npos) return std::nullopt;
  // The value runs to the next " --" or to the end, and quotes are dropped:
  // `--profile-directory="Profile 1" --x` gives `--profile-directory=Profile 1`.
  const size_t end = command_text.find(" --", start + kProfileOption.size());
  std::string profile;
  for (char c : command_text.substr(start, end == std::string_view::npos ? end : end - start)) {
    if (c != '"') profile.push_back(c);
  }
  return profile;
}

BrowserCommand choose_browser_command(std::string_view page_address,
                                      const std::optional<std::string>& env_browser,
                                      const std::optional<std::string>& prog_id,
                                      const std::optional<std::string>& open_command) {
  // The variable wins over the registry: its value is the program, run with no profile.
  if (env_browser) return app_window_command(*env_browser, std::nullopt, page_address);
  // A missing ProgId, an unknown browser family or no open command all give the fallback.
  if (!prog_id || !matching_browser_prefix(*prog_id) || !open_command) {
    return fallback_command(page_address);
  }
  auto program = program_of_open_command(*open_command);
  if (!program) return fallback_command(page_address);
  return app_window_command(std::move(*program), profile_argument_of(*open_command), page_address);
}

std::expected<void, std::string> launch_sign_in_browser(std::string_view page_address) {
  using platform::RegistryRoot;
  std::optional<std::string> env_browser = platform::environment_variable(kBrowserVariable);
  std::optional<std::string> prog_id;
  std::optional<std::string> open_command;
  if (!env_browser) {
    prog_id = read_registry_text(RegistryRoot::current_user, kHttpsUserChoiceKey, "ProgId");
    // The open command is only looked up for a browser family we know.
    if (prog_id && matching_browser_prefix(*prog_id)) {
      // The empty name reads the key's default value, which holds the open command.
      open_command = read_registry_text(RegistryRoot::classes_root,
                                        *prog_id + std::string(kOpenCommandSuffix), "");
    }
  }
  BrowserCommand command = choose_browser_command(page_address, env_browser, prog_id, open_command);
  auto started = platform::start_program({.program = std::move(command.program),
                                          .args = std::move(command.args),
                                          .creation_flags = platform::kCreateNoWindow,
                                          .wait = false});
  // The start error is appended to the Turkish prefix.
  if (!started) return std::unexpected(std::string(kStartFailed) + started.error());
  return {};
}

}  // namespace zv::services
