/*
 * Checks how choose_browser_command picks the program and arguments that open the login page. An
 * environment value comes first. Next comes the open command registered for a recognized https
 * ProgId. Otherwise rundll32.exe is used with url.dll's FileProtocolHandler. The helpers
 * matching_browser_prefix, program_of_open_command and profile_argument_of are also tested on
 * their own, and the found profile argument goes ahead of the app-window arguments.
 */
#include "services/browser_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zv::services {
namespace {

// The page passed to every call. The expected arguments embed it unchanged, so any rewriting of
// the URL by the chooser shows up as a mismatch.
constexpr std::string_view kPage = "https://zenvora.example/?zv-desktop-login=53117&state=0f";

// Flattens a command's arguments to their text for comparison. It fails the test if any argument
// has a kind other than ordinary, so an expected list cannot match while an argument is of another
// kind.
std::vector<std::string> texts(const BrowserCommand& command) {
  std::vector<std::string> out;
  for (const auto& arg : command.args) {
    EXPECT_EQ(arg.kind, platform::Argument::Kind::ordinary) << arg.text;
    out.push_back(arg.text);
  }
  return out;
}

// What a recognized browser gets: the page as an --app= value, then a fixed window size. A profile
// argument, when one is found, goes before both.
const std::vector<std::string> kAppArgs = {std::string("--app=") + std::string(kPage),
                                           "--window-size=480,640"};
// What rundll32.exe gets when no browser is recognized: the FileProtocolHandler entry point and
// the bare page, with no window-size or profile argument.
const std::vector<std::string> kFallbackArgs = {"url.dll,FileProtocolHandler", std::string(kPage)};

TEST(BrowserCommand, ChoiceByEnvironmentProgIdAndOpenCommand) {
  // A quoted path with blanks and parentheses, so the program must be taken up to the closing
  // quote and not up to the first blank.
  const std::string edge = R"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe")";
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> prog_id;
    std::optional<std::string> command;
    std::string program;
    std::vector<std::string> args;
  };
  // Example: for the third browser row, the program is the text between the first two quotes, and
  // " --single-argument %1" is dropped in favour of kAppArgs. The rows from "prefix case counts"
  // on all fall back, for these reasons: a lower-case ProgId, a prefix only in the middle, an
  // unknown family, a missing ProgId or command, or a command whose first character is not a
  // quote.
  const Case cases[] = {
      {"environment wins over the registry", R"(D:\b r\browser.exe)", "MSEdgeHTM",
       edge + " --single-argument %1", R"(D:\b r\browser.exe)", kAppArgs},
      {"environment taken unchanged, blanks and all", " x.exe ", std::nullopt, std::nullopt,
       " x.exe ", kAppArgs},
      {"an empty environment value is still the program", "", "MSEdgeHTM", edge, "", kAppArgs},
      {"edge: the quoted path, its own arguments dropped", std::nullopt, "MSEdgeHTM",
       edge + " --single-argument %1",
       R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)", kAppArgs},
      {"program up to the end when the quote is not closed", std::nullopt, "ChromeHTML",
       R"("C:\Chrome\chrome.exe --x)", R"(C:\Chrome\chrome.exe --x)", kAppArgs},
      {"an empty quoted program", std::nullopt, "BraveHTML", R"("" %1)", "", kAppArgs},
      {"prefix followed by more text", std::nullopt, "ChromeHTML.QXJ3", R"("c.exe")", "c.exe",
       kAppArgs},
      {"every family of the table", std::nullopt, "ChromiumHTM", R"("ch.exe" -- "%1")", "ch.exe",
       kAppArgs},
      {"prefix case counts", std::nullopt, "chromehtml", R"("c.exe")", "rundll32.exe",
       kFallbackArgs},
      {"a prefix that is only in the middle", std::nullopt, "XChromeHTML", R"("c.exe")",
       "rundll32.exe", kFallbackArgs},
      {"unknown browser family", std::nullopt, "FirefoxURL-308046B0AF4A39CB",
       R"("C:\Firefox\firefox.exe" -osint -url "%1")", "rundll32.exe", kFallbackArgs},
      {"no UserChoice", std::nullopt, std::nullopt, std::nullopt, "rundll32.exe", kFallbackArgs},
      {"no open command", std::nullopt, "VivaldiHTM", std::nullopt, "rundll32.exe", kFallbackArgs},
      {"command without a leading quote", std::nullopt, "ChromeBHTML",
       R"(C:\Beta\chrome.exe --single-argument %1)", "rundll32.exe", kFallbackArgs},
      {"a leading blank is no leading quote", std::nullopt, "ChromeHTML", R"( "c.exe" %1)",
       "rundll32.exe", kFallbackArgs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A present environment value, even an empty one or one padded with blanks, is taken as the
    // program unchanged, and the ProgId and command are then ignored.
    BrowserCommand command = choose_browser_command(kPage, c.env, c.prog_id, c.command);
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(texts(command), c.args);
  }
}

// The prefixes are matched at the start of the ProgId, so a ProgId with a suffix of its own still
// counts, while a name one letter short or with a letter changed falls back.
TEST(BrowserCommand, TheSixBrowserFamiliesGetTheAppWindowAndNearMissesDoNot) {
  const std::string command = R"("C:\B\b.exe" --single-argument %1)";
  // The https ProgIds these browsers register: Chrome, Chrome Beta, Edge,
  // Brave, Vivaldi and Chromium (the last two with a suffix of their own).
  for (const char* prog_id : {"ChromeHTML", "ChromeBHTML", "MSEdgeHTM", "BraveHTML",
                              "VivaldiHTM.KQ7LB3XOWEUVT3NG5ACWZNDU6I", "ChromiumHTM.OWV2C5"}) {
    SCOPED_TRACE(prog_id);
    BrowserCommand chosen = choose_browser_command(kPage, std::nullopt, prog_id, command);
    EXPECT_EQ(chosen.program, R"(C:\B\b.exe)");
    EXPECT_EQ(texts(chosen), kAppArgs);
  }
  // Each family's name one letter short, or changed, is another program.
  for (const char* prog_id : {"ChromeHTM", "ChromeBHTM", "MSEdgeHT", "MSEdgeDHTML", "BraveHTM",
                              "VivaldiHT", "ChromiumHT", "ChromeHTLM", "IE.HTTPS"}) {
    SCOPED_TRACE(prog_id);
    BrowserCommand chosen = choose_browser_command(kPage, std::nullopt, prog_id, command);
    // A ProgId shorter than its family's prefix, such as ChromeHTM against ChromeHTML, does not
    // start with any whole prefix, so the fallback is used.
    EXPECT_EQ(chosen.program, "rundll32.exe");
    EXPECT_EQ(texts(chosen), kFallbackArgs);
  }
}

// profile_argument_of takes the text after --profile-directory= up to the next blank-hyphen-hyphen
// or the end of the text, and drops every quote in it. It gives nullopt when the exact option is
// absent.
TEST(BrowserCommand, ProfileArgumentGoesBeforeTheAppArguments) {
  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> profile;
  };
  const Case cases[] = {
      {"quoted profile name with a blank, more arguments after",
       R"("C:\Chrome\chrome.exe" --profile-directory="Profile 1" --single-argument -- "%1")",
       "--profile-directory=Profile 1"},
      {"to the end of the text", R"("c.exe" --profile-directory="Default")",
       "--profile-directory=Default"},
      {"only blank-hyphen-hyphen ends it", R"("c.exe" --profile-directory=A -B --C)",
       "--profile-directory=A -B"},
      {"every quote after the option goes", R"("c.exe" x"--profile-directory="P" "Q" --x)",
       "--profile-directory=P Q"},
      {"empty profile", R"("c.exe" --profile-directory= --x)", "--profile-directory="},
      {"no profile", R"("c.exe" --profile-dir=A %1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_argument_of(c.command), c.profile);
    // The command is used as the open command of a recognized ProgId, so the profile found in it
    // is added to the arguments.
    BrowserCommand command = choose_browser_command(kPage, std::nullopt, "MSEdgeHTM", c.command);
    std::vector<std::string> want = kAppArgs;
    // Inserting at the front pins the order: profile first, then --app=, then the window size.
    if (c.profile) want.insert(want.begin(), *c.profile);
    EXPECT_EQ(texts(command), want);
  }
  // The environment's browser never gets a profile argument.
  BrowserCommand env =
      choose_browser_command(kPage, "b.exe", "ChromeHTML", R"("c.exe" --profile-directory=P)");
  // With an environment program, the registry command and its profile are ignored, leaving only
  // kAppArgs.
  EXPECT_EQ(texts(env), kAppArgs);
}

// Pins the prefix table's order as well as its contents.
TEST(BrowserCommand, PrefixTableOrderAndMatch) {
  const std::vector<std::string_view> want = {"ChromeHTML", "ChromeBHTML", "MSEdgeHTM",
                                              "BraveHTML",  "VivaldiHTM",  "ChromiumHTM"};
  EXPECT_EQ(std::vector<std::string_view>(browser_prog_id_prefixes.begin(),
                                          browser_prog_id_prefixes.end()),
            want);
  EXPECT_EQ(matching_browser_prefix("MSEdgeHTM"), "MSEdgeHTM");
  EXPECT_EQ(matching_browser_prefix("BraveHTML.2"), "BraveHTML");
  // ChromeHTM is the start of a table entry, but no entry is the start of it, so nothing matches.
  EXPECT_EQ(matching_browser_prefix("ChromeHTM"), std::nullopt);
  EXPECT_EQ(matching_browser_prefix(""), std::nullopt);
  EXPECT_EQ(program_of_open_command(R"("a b.exe" "%1")"), "a b.exe");
  // A lone quote yields the empty program, because the unclosed quote takes the rest of the text
  // and that rest is empty. An empty command yields nullopt, which the chooser turns into the
  // fallback.
  EXPECT_EQ(program_of_open_command("\""), "");
  EXPECT_EQ(program_of_open_command(""), std::nullopt);
}

}  // namespace
}  // namespace zv::services
