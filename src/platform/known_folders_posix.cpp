/*
 * Finds the user's folders from XDG environment variables, the user-dirs.dirs file and the home
 * folder. home takes $HOME, or the password database when $HOME is unset or empty. xdg_folder
 * accepts a variable holding an absolute path, or else appends a default below home. The Downloads
 * lookup reads the config file and falls back to ~/Downloads. Only temp_folder cannot fail.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace zv::platform {
namespace {

std::expected<std::string, std::string> home() {
  if (auto value = environment_variable("HOME"); value && !value->empty()) return *value;
  // 16384 bytes hold the strings of a passwd entry; a larger entry makes getpwuid_r fail with
  // ERANGE, which ends in the error below.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // found stays null when the uid has no entry, so a zero return alone is not enough.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::string(found->pw_dir);
  }
  return std::unexpected(std::string("home folder unknown"));
}

// An XDG base folder: the variable when it holds an absolute path (the
// standard says to ignore relative ones), else the default below home.
std::expected<std::string, std::string> xdg_folder(const char* variable,
                                                   std::string_view fallback) {
  // A relative or empty value is ignored: with HOME=/home/u and XDG_CACHE_HOME unset, cache_folder
  // gives "/home/u/.cache".
  if (auto value = environment_variable(variable); value && value->starts_with('/')) return *value;
  auto base = home();
  if (!base) return base;
  return *base + "/" + std::string(fallback);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path, as xdg-user-dirs
// writes it.
std::optional<std::string> configured_download_dir(const std::string& home_dir) {
  auto config = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  // A missing or unreadable file gives no value, and downloads_folder falls back to Downloads
  // below home.
  auto text = read_file(*config + "/user-dirs.dirs");
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  std::optional<std::string> result;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // Only quoted values count; an unquoted or unclosed one is skipped.
    if (line.size() < 2 || line.front() != '"') continue;
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = line.substr(1, close - 1);
    std::string path;
    if (value.starts_with("$HOME")) {
      // With home /home/u, "$HOME/Downloads" becomes "/home/u/Downloads".
      path = home_dir + std::string(value.substr(5));
    } else if (value.starts_with('/')) {
      path = std::string(value);
    } else {
      continue;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    result = path;  // the last assignment wins, as in the shell
  }
  return result;
}

}  // namespace

std::expected<std::string, std::string> roaming_app_data() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::string, std::string> local_app_data() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::string, std::string> downloads_folder() {
  auto base = home();
  if (!base) return base;
  if (auto configured = configured_download_dir(*base)) return *configured;
  return *base + "/Downloads";
}

std::expected<std::string, std::string> cache_folder() {
  return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::expected<std::string, std::string> temp_folder() {
  if (auto value = environment_variable("TMPDIR"); value && !value->empty()) return *value;
  return std::string("/tmp");
}

}  // namespace zv::platform
