// The command lines the download commands hand to the system, exactly as the
// started program receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_commands_fixture.h"

namespace zv::downloads {
namespace {

// Wraps text in double quotes with nothing escaped inside; the expectations use it for the program
// name, which the command line always quotes, and for paths that hold a blank.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST_F(DownloadCommandsTest, OpenQuotesOnlyAPathWithBlanks) {
  const std::string spaced = record(make_file("a b/x.pdf"));
  // The tab path comes from path_of rather than make_file; it checks that a tab, like a space,
  // makes the path need quotes.
  const std::string tabbed = record(path_of("tab\there.pdf"));
  const std::string plain = record(make_file("plain.pdf"));
  // Each case pairs the path given with how it must be written: "a b/x.pdf" and the tab path
  // quoted, "plain.pdf" bare.
  const std::pair<std::string, std::string> cases[] = {
      {spaced, quoted(spaced)}, {tabbed, quoted(tabbed)}, {plain, plain}};
  for (const auto& [path, written] : cases) {
    SCOPED_TRACE(path);
    // A fresh stub for each case, so call() reports only this case's start.
    StubProgram opener("zv-rundll32", dir_);
    ASSERT_TRUE(zv_open_download(state_, path, {.open_file = opener.name()}).has_value());
    auto call = opener.call();
    ASSERT_TRUE(call.has_value());
    // command_line is the raw text the stub received and argv is how that text parses back;
    // checking both shows the quoting returns the original path unchanged.
    EXPECT_EQ(call->command_line,
              quoted(opener.name()) + " url.dll,FileProtocolHandler " + written);
    EXPECT_EQ(call->argv,
              (std::vector<std::string>{opener.name(), "url.dll,FileProtocolHandler", path}));
  }
}

TEST_F(DownloadCommandsTest, ShowWritesTheSelectArgumentUnescaped) {
  const std::string spaced = record(make_file("a b/c d.txt"));
  // A path without blanks still gets quotes inside the select argument, and an .exe is shown
  // rather than refused.
  const std::string exe = record(make_file("setup.exe"));
  for (const std::string& path : {spaced, exe}) {
    SCOPED_TRACE(path);
    StubProgram browser("zv-explorer", dir_);
    ASSERT_TRUE(zv_show_download(state_, path, {.browser = browser.name()}).has_value());
    auto call = browser.call();
    ASSERT_TRUE(call.has_value());
    // The path is placed between /select," and " as it stands, with no quoting rules applied to
    // it.
    EXPECT_EQ(call->command_line, quoted(browser.name()) + " /select,\"" + path + "\"");
  }
}

// The folder is an ordinary argument: quoted for its blank, a trailing
// backslash doubled before the closing quote.
TEST_F(DownloadCommandsTest, DownloadsFolderIsOneOrdinaryArgument) {
  const std::string folder = path_of("Down loads");
  // Worked cases: "Down loads" is quoted; "Down loads\" has its one trailing backslash written as
  // two before the closing quote, so it is not read as an escaped quote; a path without blanks
  // stays bare with its backslashes as they are.
  const std::pair<std::string, std::string> cases[] = {
      {folder, quoted(folder)},
      {folder + "\\", quoted(folder + "\\\\")},
      {"C:\\Users\\u\\Downloads", "C:\\Users\\u\\Downloads"}};
  for (const auto& [given, written] : cases) {
    SCOPED_TRACE(given);
    StubProgram browser("zv-explorer", dir_);
    ASSERT_TRUE(zv_open_downloads_folder(given, {.browser = browser.name()}).has_value());
    auto call = browser.call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->command_line, quoted(browser.name()) + " " + written);
    // Parsed back, the argument is exactly the folder given, with a single trailing backslash.
    EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), given}));
  }
}

// With no programs passed, the defaults are started; stubs under those names in the test's own
// folder log their call to the file named by ZV_STUB_LOG.
TEST_F(DownloadCommandsTest, DefaultProgramsGetTheExactLines) {
  test::install_stub(test::own_folder(), "rundll32.exe");
  test::install_stub(test::own_folder(), "explorer.exe");
  const std::string path = record(make_file("a b/report.pdf"));
  const std::string log = dir_.file("log.txt");
  test::ScopedEnv env("ZV_STUB_LOG", log);
  ASSERT_TRUE(zv_open_download(state_, path).has_value());
  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call.has_value());
  // The default program is written by its bare quoted name, and the path is quoted for its blank.
  EXPECT_EQ(call->command_line, "\"rundll32.exe\" url.dll,FileProtocolHandler " + quoted(path));
}

}  // namespace
}  // namespace zv::downloads
