// Which started programs get a console window: the opener of a download, the
// installer's curl.exe and the sign-in browser start without one; Explorer is
// started plainly. The stub, a console program, notes whether it runs in a
// windowless console of its own, which only CREATE_NO_WINDOW gives it (the
// test program's console is shared otherwise).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "download_commands_fixture.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "registry_fixture.h"
#include "services/browser_start.h"
#include "services/installer_update.h"

namespace zv {
namespace {

using test::ScopedEnv;

// What the stub noted about its console, once it has; empty when it never ran.
std::string console_of_start(const std::string& note) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (auto text = platform::read_file(note)) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

class ConsoleStarts : public downloads::DownloadCommandsTest {
 protected:
  // A fresh note file for the next start.
  const std::string& next_note() {
    note_env_.reset();
    note_ = dir_.file(test::unique_name("console", ".txt"));
    note_env_ = std::make_unique<ScopedEnv>("ZV_STUB_CONSOLE", note_);
    return note_;
  }

  std::string note_;
  std::unique_ptr<ScopedEnv> note_env_;
};

TEST_F(ConsoleStarts, TheDownloadOpenerAloneStartsWithoutAConsoleWindow) {
  const std::string file = record(make_file("a.pdf"));
  downloads::StubProgram opener("zv-rundll32", dir_);
  downloads::StubProgram browser("zv-explorer", dir_);

  const std::string& opened = next_note();
  ASSERT_TRUE(downloads::zv_open_download(state_, file, {.open_file = opener.name()}));
  EXPECT_EQ(console_of_start(opened), "own") << "opening a download";

  const std::string& shown = next_note();
  ASSERT_TRUE(downloads::zv_show_download(state_, file, {.browser = browser.name()}));
  EXPECT_EQ(console_of_start(shown), "shared") << "showing a download";

  const std::string& folder = next_note();
  ASSERT_TRUE(downloads::zv_open_downloads_folder(dir_.text(), {.browser = browser.name()}));
  EXPECT_EQ(console_of_start(folder), "shared") << "opening the Downloads folder";
}

TEST_F(ConsoleStarts, TheSignInBrowserStartsWithoutAConsoleWindow) {
  constexpr std::string_view kPage = "https://zenvora.example/?zv-desktop-login=40123&state=ab01";
  test::RegistrySandbox sandbox;
  // No https choice: the page goes to the system opener.
  (void)platform::delete_registry_tree(platform::RegistryRoot::current_user,
                                       services::kHttpsUserChoiceKey);
  test::install_stub(test::own_folder(), "rundll32.exe");
  ScopedEnv log("ZV_STUB_LOG", dir_.file("browser.log"));
  {
    ScopedEnv none("ZV_DESKTOP_BROWSER", std::nullopt);
    const std::string& fallback = next_note();
    ASSERT_TRUE(services::launch_sign_in_browser(kPage));
    EXPECT_EQ(console_of_start(fallback), "own") << "the system opener";
  }
  test::InstalledStub browser(dir_.text(), "browser.exe");
  ScopedEnv chosen("ZV_DESKTOP_BROWSER", browser.path());
  const std::string& named = next_note();
  ASSERT_TRUE(services::launch_sign_in_browser(kPage));
  EXPECT_EQ(console_of_start(named), "own") << "the browser ZV_DESKTOP_BROWSER names";
}

TEST_F(ConsoleStarts, TheInstallerDownloadStartsCurlWithoutAConsoleWindow) {
  const std::string temp = dir_.file("temp");
  ASSERT_TRUE(platform::create_directories(temp));
  ScopedEnv tmp("TMP", temp);
  ScopedEnv temp_env("TEMP", temp);
  test::InstalledStub curl(test::own_folder(), "curl.exe");
  ScopedEnv log("ZV_STUB_LOG", dir_.file("curl.log"));
  const std::string& note = next_note();
  // The stub writes no installer: the download fails after curl ran.
  (void)services::download_installer("http://127.0.0.1:8099/site/");
  EXPECT_EQ(console_of_start(note), "own");
}

}  // namespace
}  // namespace zv
