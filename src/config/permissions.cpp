/*
 * Builds the permission table, which grants the program's commands and four event permissions to
 * the window "main", to local pages and to two remote patterns. The two patterns are the default
 * site's scheme and host with any path, and a fixed loopback address. Command names come from the
 * shared table and are sorted once.
 */
#include "config/permissions.h"

#include <algorithm>

#include "config/command_names.h"
#include "config/identity.h"
#include "shell/url.h"

namespace zv::config {
namespace {

constexpr std::string_view kLoopbackPattern = "http://localhost:8099/*";
constexpr const char* kEventPermissions[] = {"event:allow-listen", "event:allow-unlisten",
                                             "event:allow-emit", "event:allow-emit-to"};

// "https://<host of the default site>/*": the table follows the built-in
// address, never ZV_DESKTOP_URL.
std::expected<std::string, std::string> site_pattern() {
  auto site = shell::parse_url(kDefaultSiteUrl);
  if (!site) return std::unexpected(site.error());
  return site->scheme + "://" + site->host + "/*";
}

}  // namespace

const std::vector<std::string>& program_commands() {
  static const std::vector<std::string> commands = [] {
    std::vector<std::string> names;
    for (const auto& [name, command] : kCommands) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }();
  return commands;
}

std::expected<shell::PermissionTable, std::string> build_permission_table() {
  auto site = site_pattern();
  if (!site) return std::unexpected(site.error());

  shell::Grant grant;
  grant.windows = {"main"};
  grant.local = true;
  grant.remote_urls = {*site, std::string(kLoopbackPattern)};
  for (const std::string& command : program_commands()) {
    // Permission ids follow the command names, so "zv_read_file" becomes "allow-zv-read-file".
    std::string id = "allow-" + command;
    std::replace(id.begin(), id.end(), '_', '-');
    grant.permissions.push_back(std::move(id));
  }
  // Event permissions are appended after the program's own, outside the sorted order.
  for (const char* id : kEventPermissions) grant.permissions.emplace_back(id);

  return shell::PermissionTableBuilder()
      .app_commands(program_commands())
      .grant(std::move(grant))
      .build();
}

}  // namespace zv::config
