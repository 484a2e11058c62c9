/*
 * Checks the permission table the program builds: which origins and window labels may call each
 * command and event command, and that unknown names are refused. It also checks the exact shape of
 * each entry and of the app manifest. A call counts as admitted when the table's resolve finds a
 * match.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include "shell/events.h"

namespace zv::config {
namespace {

// Parses an origin string into a remote call origin. An unparsable string fails the test, and
// empty URL parts are used instead.
shell::CallOrigin remote(const char* origin) {
  auto url = shell::parse_url(origin);
  EXPECT_TRUE(url.has_value()) << origin;
  return shell::CallOrigin::remote(url.value_or(shell::UrlParts{}));
}

class PermissionTableTest : public testing::Test {
 protected:
  // Passes the window label in both of resolve's two label positions, and counts any returned
  // value as admission.
  bool admitted(std::string_view command, std::string_view window,
                const shell::CallOrigin& origin) const {
    return table_.resolve(command, window, window, origin).has_value();
  }
  // The program's commands plus the four event commands, which is the set every origin case is
  // checked against.
  std::vector<std::string> all_commands() const {
    std::vector<std::string> names = program_commands();
    for (auto name :
         {shell::kEventListen, shell::kEventUnlisten, shell::kEventEmit, shell::kEventEmitTo}) {
      names.emplace_back(name);
    }
    return names;
  }
  shell::PermissionTable table_ = build_permission_table().value();
};

// Only three origins pass, each only in the window labelled exactly main. They are the site over
// https on its default port (443 spelled out or not), localhost on port 8099 over http, and the
// shell's local pages. Scheme, host, port and label must all match exactly.
TEST_F(PermissionTableTest, OriginsAndWindows) {
  struct Case {
    const char* what;
    std::optional<const char*> origin;  // none: the shell's local pages
    const char* window;
    bool admitted;
  };
  const Case cases[] = {
      {"the site's root", "https://zenvora.com", "main", true},
      {"the site with port 443 spelled out", "https://zenvora.com:443", "main", true},
      {"the site on another port", "https://zenvora.com:8443", "main", false},
      {"the site over http", "http://zenvora.com", "main", false},
      {"a subdomain", "https://www.zenvora.com", "main", false},
      {"a host that starts like the site's", "https://zenvora.com.example.net", "main", false},
      {"another host", "https://example.com", "main", false},
      {"the development origin", "http://localhost:8099", "main", true},
      {"the development origin by number", "http://127.0.0.1:8099", "main", false},
      {"localhost on another port", "http://localhost:8098", "main", false},
      {"localhost without a port", "http://localhost", "main", false},
      {"localhost over https", "https://localhost:8099", "main", false},
      {"local pages", std::nullopt, "main", true},
      {"local pages in another window", std::nullopt, "Main", false},
      {"the site in a window differing in case", "https://zenvora.com", "Main", false},
      {"the site in a window with one more letter", "https://zenvora.com", "mains", false},
      {"the site in an unnamed window", "https://zenvora.com", "", false},
  };
  for (const auto& c : cases) {
    shell::CallOrigin origin = c.origin ? remote(*c.origin) : shell::CallOrigin::local();
    for (const auto& command : all_commands()) {
      EXPECT_EQ(admitted(command, c.window, origin), c.admitted) << c.what << ": " << command;
    }
  }
}

// Every known name is admitted from the site, while near-miss spellings and other plugin-style
// names are not.
TEST_F(PermissionTableTest, OnlyTheSixteenNamesExist) {
  const shell::CallOrigin site = remote("https://zenvora.com");
  for (const auto& command : all_commands()) EXPECT_TRUE(admitted(command, "main", site));
  const char* refused[] = {
      "ZV_APP_INFO",      "zv_app_info ", "zv_app",      "zv_read_filex", "window:create",
      "event:listen_all", "path:resolve", "app:version", "webview:print", "",
      "zv-app-info"};
  for (const char* command : refused) EXPECT_FALSE(admitted(command, "main", site)) << command;
}

// Each of the 16 commands has three entries in this order: local pages, the site pattern, then the
// localhost pattern. Each entry covers the main window only, with no webview list and no scope.
TEST_F(PermissionTableTest, EveryCommandHasTheSameThreeEntriesAndNothingIsDenied) {
  EXPECT_TRUE(table_.denied.empty());
  EXPECT_TRUE(table_.has_app_manifest);
  ASSERT_EQ(table_.access.size(), 16u);
  for (const auto& [command, entries] : table_.access) {
    ASSERT_EQ(entries.size(), 3u) << command;
    EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(entries[0].origin));
    EXPECT_EQ(std::get<shell::UrlPattern>(entries[1].origin).source(), "https://zenvora.com/*");
    EXPECT_EQ(std::get<shell::UrlPattern>(entries[2].origin).source(), "http://localhost:8099/*");
    for (const auto& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_EQ(entry.windows[0].source(), "main");
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope.has_value());
    }
  }
}

// The app manifest carries 24 named permissions and no default set. Each checked permission names
// a single command in its allowed or denied list.
TEST(ProgramManifest, AllowAndDenyForEveryCommand) {
  auto table = build_permission_table().value();
  const auto& manifest = table.manifests.at(std::string(shell::kAppManifestKey));
  EXPECT_FALSE(manifest.default_set.has_value());
  EXPECT_EQ(manifest.permissions.size(), 24u);
  const auto& allow = manifest.permissions.at("allow-zv-open-downloads-folder");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"zv_open_downloads_folder"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const auto& deny = manifest.permissions.at("deny-zv-read-file");
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"zv_read_file"});
}

}  // namespace
}  // namespace zv::config
