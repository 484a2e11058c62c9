// The browser start against the real registry (the host's stand-in store,
// or Wine's registry) with stub programs as browsers.
#include "services/browser_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "platform/registry.h"
#include "registry_fixture.h"
#include "test_support.h"

namespace zv::services {
namespace {

using platform::RegistryRoot;
using test::ScopedEnv;
using test::ScratchDir;

// The page every test hands to the launcher; kApp and kSize are the two arguments a direct browser
// start is expected to append, in this order, after anything it keeps from the registered command.
constexpr std::string_view kPage = "https://zenvora.example/?zv-desktop-login=40123&state=ab01";
const std::string kApp = "--app=" + std::string(kPage);
const std::string kSize = "--window-size=480,640";

// Detects a Windows build by the separator native_path::join puts between parts; the exact
// command_line checks run only there, since elsewhere only argv is compared.
bool windows_target() { return native_path::join("a", "b") == "a\\b"; }

// Drops argv[0], the program itself, so tests compare only the arguments; an empty argv yields an
// empty vector instead of starting past the end.
std::vector<std::string> args_of(const test::StubCall& call) {
  return std::vector<std::string>(call.argv.begin() + (call.argv.empty() ? 0 : 1), call.argv.end());
}

// Each test gets a sandboxed registry, a stub browser called msedge.exe in a folder whose name has
// a space, a stub log wired through ZV_STUB_LOG, and ZV_DESKTOP_BROWSER held by a ScopedEnv with
// no value.
class BrowserStart : public ::testing::Test {
 protected:
  BrowserStart() {
    // Wine's prefix is shared by the whole run: start from no https choice.
    (void)platform::delete_registry_tree(RegistryRoot::current_user, kHttpsUserChoiceKey);
    // The space in the folder name makes the quoting of the browser path visible in the built
    // command line.
    std::filesystem::create_directories(dir_.path() / "Browser Folder");
    browser_ = std::make_unique<test::InstalledStub>(dir_.file("Browser Folder"), "msedge.exe");
  }
  // Runs before the members are destroyed, so the sandbox is still in place while the https choice
  // and every ProgId given an open command are removed.
  ~BrowserStart() override {
    (void)platform::delete_registry_tree(RegistryRoot::current_user, kHttpsUserChoiceKey);
    for (const std::string& prog_id : prog_ids_) {
      (void)platform::delete_registry_tree(RegistryRoot::classes_root, prog_id);
    }
  }

  // Makes `prog_id` the https choice, with `command` as its open command
  // unless none is given.
  void register_browser(const std::string& prog_id, std::optional<std::string> command) {
    // The choice key is written even when no command follows, which is how a case models a known
    // ProgId whose class has no open command.
    auto choice = platform::create_registry_key(RegistryRoot::current_user, kHttpsUserChoiceKey);
    ASSERT_TRUE(choice) << choice.error().text;
    ASSERT_TRUE(choice->set_string("ProgId", prog_id));
    // With no command no class key exists, so the ProgId is not added to the cleanup list.
    if (!command) return;
    prog_ids_.push_back(prog_id);
    auto open = platform::create_registry_key(RegistryRoot::classes_root,
                                              prog_id + "\\shell\\open\\command");
    ASSERT_TRUE(open) << open.error().text;
    ASSERT_TRUE(open->set_string("", *command));
  }

  // A ProgId of this test's own that begins with `prefix`.
  std::string own_prog_id(std::string_view prefix) {
    // The prefix picks the browser family; the unique suffix keeps this test's class keys apart
    // from other runs sharing the registry.
    return std::string(prefix) + "." + test::unique_name("zvtest");
  }

  // Returns the call the stub logged, or nullopt after recording a failure when the launcher
  // itself reports an error, so callers only need ASSERT_TRUE on the result.
  std::optional<test::StubCall> launch_and_wait() {
    auto launched = launch_sign_in_browser(kPage);
    if (!launched) {
      ADD_FAILURE() << launched.error();
      return std::nullopt;
    }
    return test::wait_for_stub_call(log_);
  }

  const std::string& browser() const { return browser_->path(); }

  // Declared first so it exists before the constructor body touches the registry; dir_ precedes
  // log_ because log_ is built from it.
  test::RegistrySandbox sandbox_;
  ScratchDir dir_;
  std::unique_ptr<test::InstalledStub> browser_;
  std::string log_ = dir_.file("stub.log");
  ScopedEnv log_env_{"ZV_STUB_LOG", log_};
  ScopedEnv browser_env_{"ZV_DESKTOP_BROWSER", std::nullopt};
  std::vector<std::string> prog_ids_;
};

// An Edge-family choice points at other.exe, yet the browser named by ZV_DESKTOP_BROWSER must be
// started, with exactly the two app arguments and only the program path quoted.
TEST_F(BrowserStart, EnvironmentBrowserWinsWithTheTwoAppArguments) {
  register_browser(own_prog_id("MSEdgeHTM"), "\"" + dir_.file("other.exe") + "\" %1");
  ScopedEnv env("ZV_DESKTOP_BROWSER", browser());
  auto call = launch_and_wait();
  ASSERT_TRUE(call);
  ASSERT_FALSE(call->argv.empty());
  EXPECT_EQ(call->argv[0], browser());
  EXPECT_EQ(args_of(*call), (std::vector<std::string>{kApp, kSize}));
  if (windows_target()) {
    EXPECT_EQ(call->command_line, "\"" + browser() + "\" " + kApp + " " + kSize);
  }
}

// An empty variable gives the fixed "program not found" text; a path to no file gives the system's
// error 2, the file-not-found code.
TEST_F(BrowserStart, EnvironmentBrowserThatCannotStart) {
  {
    ScopedEnv env("ZV_DESKTOP_BROWSER", "");
    auto launched = launch_sign_in_browser(kPage);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Tarayıcı açılamadı: program not found");
  }
  ScopedEnv env("ZV_DESKTOP_BROWSER", dir_.file("missing-browser.exe"));
  auto launched = launch_sign_in_browser(kPage);
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().starts_with("Tarayıcı açılamadı: ")) << launched.error();
  EXPECT_TRUE(launched.error().ends_with(" (os error 2)")) << launched.error();
  // No second try with the system's opener.
  EXPECT_FALSE(test::read_lines(log_));
}

// For the exact ProgId "MSEdgeHTM" only the quoted program is taken from the open command;
// --single-argument and %1 are dropped and replaced by the launcher's own two arguments.
TEST_F(BrowserStart, RegisteredBrowserFromItsQuotedPath) {
  register_browser("MSEdgeHTM", "\"" + browser() + "\" --single-argument %1");
  auto call = launch_and_wait();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->argv[0], browser());
  EXPECT_EQ(args_of(*call), (std::vector<std::string>{kApp, kSize}));
  if (windows_target()) {
    EXPECT_EQ(call->command_line, "\"" + browser() + "\" " + kApp + " " + kSize);
  }
}

// For a Chrome-family ProgId the arguments before --single-argument are kept: the quoted profile
// option splits to one argument and, rebuilt, is quoted as a whole because it contains a space.
TEST_F(BrowserStart, RegisteredBrowserKeepsItsProfile) {
  register_browser(own_prog_id("ChromeHTML"), "\"" + browser() +
                                                  "\" --profile-directory=\"Profile 1\" "
                                                  "--single-argument -- \"%1\"");
  auto call = launch_and_wait();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->argv[0], browser());
  EXPECT_EQ(args_of(*call),
            (std::vector<std::string>{"--profile-directory=Profile 1", kApp, kSize}));
  if (windows_target()) {
    EXPECT_EQ(call->command_line,
              "\"" + browser() + "\" \"--profile-directory=Profile 1\" " + kApp + " " + kSize);
  }
}

// Each case must fall back to rundll32.exe with url.dll,FileProtocolHandler and the page; the stub
// is installed in the test program's own folder, which the program search tries first.
TEST_F(BrowserStart, EverythingElseGoesToTheSystemOpener) {
  test::install_stub(test::own_folder(), "rundll32.exe");
  const std::string quoted = "\"" + browser() + "\" %1";
  struct Case {
    const char* name;
    std::optional<std::string> prog_id;
    std::optional<std::string> command;
  };
  // Unknown family, a known prefix in lower case, a known family without a class command, and a
  // command not starting with a quote all count as unusable, so prefix matching is case-sensitive.
  const Case cases[] = {
      {"no https choice", std::nullopt, std::nullopt},
      {"unknown browser family", own_prog_id("FirefoxURL"), quoted},
      {"prefix in another letter case", own_prog_id("msedgehtm"), quoted},
      {"known family without an open command", own_prog_id("BraveHTML"), std::nullopt},
      {"open command without a leading quote", own_prog_id("VivaldiHTM"), browser() + " %1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::delete_registry_tree(RegistryRoot::current_user, kHttpsUserChoiceKey);
    if (c.prog_id) register_browser(*c.prog_id, c.command);
    // The log is removed so the wait sees this case's call rather than the previous one's.
    std::filesystem::remove(test::fs_path(log_));
    auto call = launch_and_wait();
    ASSERT_TRUE(call);
    ASSERT_FALSE(call->argv.empty());
    EXPECT_EQ(native_path::file_name(call->argv[0]), "rundll32.exe");
    EXPECT_EQ(args_of(*call),
              (std::vector<std::string>{"url.dll,FileProtocolHandler", std::string(kPage)}));
    if (windows_target()) {
      EXPECT_EQ(call->command_line,
                "\"rundll32.exe\" url.dll,FileProtocolHandler " + std::string(kPage));
    }
  }
}

}  // namespace
}  // namespace zv::services
