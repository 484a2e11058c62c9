// URL patterns, label patterns and the permission table's decisions.
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include "shell/events.h"
#include "shell/url.h"

namespace zv::shell {
namespace {

// The parser itself is tested in tests/unit/url_test.cpp.

TEST(GlobMatch, StarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main*", "main2", true},
      {"*", "", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"/*", "/a/b/c", true},
      {"/docs/*", "/doc", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "xxaxxbx", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(UrlPattern, MatchesAsTheConstructorStringSays) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  } cases[] = {
      {"https://zenvora.com/*", "https://zenvora.com", true},
      {"https://zenvora.com/*", "https://zenvora.com:443", true},
      {"https://zenvora.com/*", "https://ZENVORA.com/a/b?c=d#e", true},
      {"https://zenvora.com/*", "https://user:pw@zenvora.com/", true},
      {"https://zenvora.com/*", "https://zenvora.com:8443", false},
      {"https://zenvora.com/*", "http://zenvora.com", false},
      {"https://zenvora.com/*", "https://www.zenvora.com", false},
      {"https://zenvora.com/*", "https://zenvora.com.evil.example", false},
      {"https://zenvora.com/*", "https://evilzenvora.com", false},
      {"http://localhost:8099/*", "http://localhost:8099", true},
      {"http://localhost:8099/*", "http://localhost:8099/x/y?z#w", true},
      {"http://localhost:8099/*", "http://127.0.0.1:8099", false},
      {"http://localhost:8099/*", "http://localhost", false},
      {"http://localhost:8099/*", "http://localhost:8098", false},
      {"http://localhost:8099/*", "https://localhost:8099", false},
      {"http://localhost/*", "http://localhost:80", true},
      {"http://localhost/*", "http://localhost:8080", false},
      {"https://a.com", "https://a.com/any/path", true},
      {"https://a.com/", "https://a.com/any/path", true},
      {"https://a.com/docs/*", "https://a.com/docs/x", true},
      {"https://a.com/docs/*", "https://a.com/doc", false},
      {"https://a.com/exact", "https://a.com/exact", true},
      {"https://a.com/exact", "https://a.com/exact/more", false},
      {"https://a.com/*?x=*", "https://a.com/p?x=1", true},
      {"https://a.com/*?x=*", "https://a.com/p?y=1", false},
      {"https://a.com/*?x=*", "https://a.com/p", false},
      {"https://a.com/*#top", "https://a.com/p#top", true},
      {"https://a.com/*#top", "https://a.com/p#end", false},
      {"https://u@a.com/*", "https://a.com/", false},
      {"https://u@a.com/*", "https://u@a.com/", true},
      // A user without a password: the user with any password, or none.
      {"https://u@a.com/*", "https://u:secret@a.com/", true},
      {"https://u@a.com/*", "https://v:secret@a.com/", false},
      {"https://u:p@a.com/*", "https://u:q@a.com/", false},
      {"http://[::1]:8099/*", "http://[::1]:8099/", true},
      // Pattern and address are read by the same parser.
      {"http://[0:0::1]:8099/*", "http://[::1]:8099/", true},
      {"http://LOCALHOST:8099/*", "http://localhost:8099", true},
      {"http://0x7f.1:8099/*", "http://127.0.0.1:8099/", true},
      {"http://127.0.0.1:8099/*", "http://localhost:8099/", false},
      {"https://B\xC3\xBC"
       "cher.example/*",
       "https://xn--bcher-kva.example/", true},
      {"https://zenvora.com/*", "https:zenvora.com", true},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.match) << c.pattern << " ~ " << c.url;
  }
}

TEST(UrlPattern, RefusesPatternsItCannotHonour) {
  for (const char* text :
       {"zenvora.com/*", "https:///x", "https://*.zenvora.com/*", "https://a.com:99999/",
        "https://a.com:x/", "https://a.com:/", "1http://a.com/", "https://[::1/"}) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_FALSE(pattern) << text;
    if (!pattern) {
      EXPECT_NE(pattern.error().find(text), std::string::npos);
    }
  }
  auto kept = UrlPattern::compile("https://zenvora.com/*");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source(), "https://zenvora.com/*");
}

// A table like the program's: twelve-ish commands and the four event
// commands, window main, local pages and two remote origins.
class PermissionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Grant grant;
    grant.windows = {"main"};
    grant.local = true;
    grant.remote_urls = {"https://zenvora.com/*", "http://localhost:8099/*"};
    for (const auto& c : commands_) grant.permissions.push_back("allow-" + dashed(c));
    for (const char* p : {"event:allow-listen", "event:allow-unlisten", "event:allow-emit",
                          "event:allow-emit-to"}) {
      grant.permissions.push_back(p);
    }
    auto built = PermissionTableBuilder().app_commands(commands_).grant(grant).build();
    ASSERT_TRUE(built) << built.error();
    table_ = std::move(*built);
  }

  static std::string dashed(std::string s) {
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }

  static CallOrigin remote(const char* url) { return CallOrigin::remote(*parse_url(url)); }

  std::vector<std::string> commands_ = {"zv_app_info", "zv_read_file", "zv_open_downloads_folder"};
  PermissionTable table_;
};

TEST_F(PermissionTableTest, AdmitsOnlyNamedCommandsFromNamedOriginsInNamedWindows) {
  struct Case {
    std::string command;
    std::string window;
    CallOrigin origin;
    bool admitted;
  } cases[] = {
      {"zv_read_file", "main", CallOrigin::local(), true},
      {"zv_read_file", "main", remote("https://zenvora.com"), true},
      {"zv_read_file", "main", remote("https://zenvora.com:443"), true},
      {"zv_read_file", "main", remote("http://localhost:8099"), true},
      {"zv_open_downloads_folder", "main", remote("http://localhost:8099"), true},
      {std::string(kEventListen), "main", remote("https://zenvora.com"), true},
      {std::string(kEventEmitTo), "main", CallOrigin::local(), true},
      {"zv_read_file", "Main", CallOrigin::local(), false},
      {"zv_read_file", "main2", remote("https://zenvora.com"), false},
      {"zv_read_file", "main", remote("https://www.zenvora.com"), false},
      {"zv_read_file", "main", remote("http://zenvora.com"), false},
      {"zv_read_file", "main", remote("https://zenvora.com:8443"), false},
      {"zv_read_file", "main", remote("http://127.0.0.1:8099"), false},
      {"zv_read_file", "main", remote("https://localhost:8099"), false},
      {"zv_read_file", "main", remote("zenvora://localhost"), false},
      {"ZV_READ_FILE", "main", CallOrigin::local(), false},
      {"zv_read_file ", "main", CallOrigin::local(), false},
      {"zv_read", "main", CallOrigin::local(), false},
      {"window:close", "main", CallOrigin::local(), false},
      {"", "main", CallOrigin::local(), false},
  };
  for (const Case& c : cases) {
    auto entries = table_.resolve(c.command, c.window, c.window, c.origin);
    EXPECT_EQ(entries.has_value(), c.admitted)
        << c.command << " in " << c.window << " from "
        << (c.origin.is_local() ? "local" : origin_text(c.origin.url));
    if (entries) {
      // One of the three entries admits each call: the one of its origin.
      ASSERT_EQ(entries->size(), 1u);
      EXPECT_EQ(std::holds_alternative<LocalOrigin>((*entries)[0]->origin), c.origin.is_local());
    }
  }
}

TEST_F(PermissionTableTest, KeepsThreeEntriesPerCommandAndNoDenials) {
  EXPECT_EQ(table_.access.size(), commands_.size() + 4);
  for (const auto& [name, entries] : table_.access) {
    ASSERT_EQ(entries.size(), 3u) << name;
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entries[0].origin));
    EXPECT_EQ(std::get<UrlPattern>(entries[1].origin).source(), "https://zenvora.com/*");
    EXPECT_EQ(std::get<UrlPattern>(entries[2].origin).source(), "http://localhost:8099/*");
    for (const AccessEntry& e : entries) {
      ASSERT_EQ(e.windows.size(), 1u);
      EXPECT_EQ(e.windows[0].source(), "main");
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_FALSE(e.scope);
    }
  }
  EXPECT_TRUE(table_.denied.empty());
  EXPECT_TRUE(table_.has_app_manifest);
}

TEST_F(PermissionTableTest, AdmitsOriginOnlyWhereSomeCommandIs) {
  EXPECT_TRUE(table_.admits_origin("main", "main", remote("http://localhost:8099")));
  EXPECT_TRUE(table_.admits_origin("main", "main", CallOrigin::local()));
  EXPECT_FALSE(table_.admits_origin("other", "other", remote("http://localhost:8099")));
  EXPECT_FALSE(table_.admits_origin("main", "main", remote("http://localhost:8098")));
}

TEST(PermissionTableBuilder, ManifestsHoldAllowAndDenyPerCommand) {
  Manifest app = app_manifest({"zv_read_file", "zv_open_downloads_folder"});
  EXPECT_FALSE(app.default_set);
  ASSERT_EQ(app.permissions.size(), 4u);
  const Permission& allow = app.permissions.at("allow-zv-open-downloads-folder");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"zv_open_downloads_folder"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const Permission& deny = app.permissions.at("deny-zv-read-file");
  EXPECT_TRUE(deny.commands_allowed.empty());
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"zv_read_file"});

  auto shell = shell_manifests();
  const Manifest& event = shell.at("event");
  ASSERT_TRUE(event.default_set);
  EXPECT_EQ(
      event.default_set->permissions,
      (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(event.permissions.size(), 8u);
  EXPECT_TRUE(shell.at("core").permissions.empty());
}

TEST(PermissionTableBuilder, ExpandsPermissionSets) {
  for (const char* id : {"event:default", "event", "core:default", "core"}) {
    Grant grant{{"main"}, {}, true, {}, {id}};
    auto table = PermissionTableBuilder().grant(grant).build();
    ASSERT_TRUE(table) << id << ": " << table.error();
    std::vector<std::string> names;
    for (const auto& [name, entries] : table->access) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"event:emit", "event:emit_to", "event:listen",
                                               "event:unlisten"}))
        << id;
    EXPECT_FALSE(table->has_app_manifest);
  }
}

TEST(PermissionTableBuilder, ReportsUnknownPermissionsAndBadPatterns) {
  auto unknown = PermissionTableBuilder()
                     .app_commands({"zv_a"})
                     .grant({{"main"}, {}, true, {}, {"allow-zv-b"}})
                     .build();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown permission allow-zv-b");
  auto other_manifest =
      PermissionTableBuilder().grant({{"main"}, {}, true, {}, {"window:allow-close"}}).build();
  ASSERT_FALSE(other_manifest);
  auto bad_pattern = PermissionTableBuilder()
                         .app_commands({"zv_a"})
                         .grant({{"main"}, {}, false, {"https://*.x.com/*"}, {"allow-zv-a"}})
                         .build();
  ASSERT_FALSE(bad_pattern);
  EXPECT_NE(bad_pattern.error().find("https://*.x.com/*"), std::string::npos);
}

TEST(PermissionTableBuilder, DeniedEntryRefusesWhateverTheWindow) {
  auto table = PermissionTableBuilder()
                   .app_commands({"zv_a"})
                   .grant({{"main"}, {}, true, {}, {"allow-zv-a"}})
                   .grant({{"nothing-matches-this"}, {}, true, {}, {"deny-zv-a"}})
                   .build();
  ASSERT_TRUE(table) << table.error();
  EXPECT_FALSE(table->resolve("zv_a", "main", "main", CallOrigin::local()));
  // The denial names local pages only: a remote grant would be untouched.
  auto mixed = PermissionTableBuilder()
                   .app_commands({"zv_a"})
                   .grant({{"main"}, {}, false, {"https://a.com/*"}, {"allow-zv-a"}})
                   .grant({{"main"}, {}, true, {}, {"deny-zv-a"}})
                   .build();
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(
      mixed->resolve("zv_a", "main", "main", CallOrigin::remote(*parse_url("https://a.com"))));
}

TEST(PermissionTableBuilder, WebViewPatternsAdmitLikeWindowPatterns) {
  auto table = PermissionTableBuilder()
                   .app_commands({"zv_a"})
                   .grant({{}, {"panel-*"}, true, {}, {"allow-zv-a"}})
                   .build();
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->resolve("zv_a", "win", "panel-1", CallOrigin::local()));
  EXPECT_FALSE(table->resolve("zv_a", "panel-1", "win", CallOrigin::local()));
}

TEST(RefusalText, NamesTheCommand) { EXPECT_EQ(refusal_text("zv_x"), "command zv_x not allowed"); }

}  // namespace
}  // namespace zv::shell
