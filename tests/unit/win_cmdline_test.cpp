#include "base/win_cmdline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

using win_cmdline::Argument;

TEST(WinCmdline, BuildQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string_view program;
    std::vector<Argument> args;
    std::string_view line;
  } cases[] = {
      {"rundll32.exe",
       {Argument::ordinary("url.dll,FileProtocolHandler"), Argument::ordinary(R"(C:\a b\c.pdf)")},
       R"("rundll32.exe" url.dll,FileProtocolHandler "C:\a b\c.pdf")"},
      {"explorer.exe",
       {Argument::raw(R"(/select,"C:\a b\c.txt")")},
       R"("explorer.exe" /select,"C:\a b\c.txt")"},
      {"p", {}, R"("p")"},
      {"C:\\Program Files\\p.exe", {Argument::ordinary("x")}, R"("C:\Program Files\p.exe" x)"},
      {"p", {Argument::ordinary("")}, R"("p" "")"},
      {"p", {Argument::ordinary("a\tb")}, "\"p\" \"a\tb\""},
      {"p", {Argument::ordinary(R"(a"b)")}, R"("p" a\"b)"},
      {"p", {Argument::ordinary(R"(a\"b)")}, R"("p" a\\\"b)"},
      {"p", {Argument::ordinary(R"(a\b)")}, R"("p" a\b)"},
      {"p", {Argument::ordinary(R"(C:\dir\)")}, R"("p" C:\dir\)"},
      {"p", {Argument::ordinary(R"(a b\)")}, R"("p" "a b\\")"},
      {"p", {Argument::ordinary(R"(a b\\)")}, R"("p" "a b\\\\")"},
      {"p", {Argument::ordinary(R"(a\ b)")}, R"("p" "a\ b")"},
      {"p", {Argument::ordinary(R"(")")}, R"("p" \")"},
      {"p", {Argument::ordinary(R"(a "b" c)")}, R"("p" "a \"b\" c")"},
      {"p", {Argument::ordinary("a\nb")}, "\"p\" a\nb"},
      {"p", {Argument::raw(""), Argument::raw("a b")}, "\"p\"  a b"},
      {"curl.exe",
       {Argument::ordinary("--output"), Argument::ordinary(R"(C:\T\Zenvora-Kurulum.exe)"),
        Argument::ordinary("https://example.test/indir/Zenvora-Kurulum.exe")},
       R"("curl.exe" --output C:\T\Zenvora-Kurulum.exe https://example.test/indir/Zenvora-Kurulum.exe)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win_cmdline::build_command_line(c.program, c.args), c.line);
  }
}

TEST(WinCmdline, SplitByTheRunTimeRules) {
  struct Case {
    std::string_view line;
    std::vector<std::string> args;
  } cases[] = {
      {R"("C:\Program Files\p.exe" a b)", {R"(C:\Program Files\p.exe)", "a", "b"}},
      {"p.exe  a\tb  ", {"p.exe", "a", "b"}},
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\\\"b c")", {"p", R"(a\\b c)"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p \")", {"p", R"(")"}},
      {R"(p "\\")", {"p", R"(\)"}},
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {R"(p "a"" b")", {"p", R"(a" b)"}},
      {R"(p "")", {"p", ""}},
      {R"(p "" "")", {"p", "", ""}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p "unterminated x)", {"p", "unterminated x"}},
      {R"("a b"c d)", {"a bc", "d"}},
      {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
      {R"(p\x\"y z)", {R"(p\x\y z)"}},  // no escapes in the program name
      {"", {""}},
      {"  p", {"", "p"}},
      {"p /select,\"C:\\a b\\c.txt\"", {"p", R"(/select,C:\a b\c.txt)"}},
      {"p a\nb", {"p", "a\nb"}},
      {"p \xC3\xBC\xE2\x82\xAC", {"p", "\xC3\xBC\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) EXPECT_EQ(win_cmdline::split_command_line(c.line), c.args) << c.line;
}

// Random arguments made of the characters that the rules care about.
std::vector<std::string> random_args(std::mt19937& rng) {
  static constexpr std::string_view kPieces[] = {"\\", "\\", "\"",       " ", "\t",   "a",   "Z",
                                                 "-",  ",",  "\xC3\xBC", "/", "\\\"", "\"\""};
  std::uniform_int_distribution<int> count(0, 5), length(0, 8);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::vector<std::string> args(count(rng));
  for (auto& arg : args) {
    for (int n = length(rng); n > 0; --n) arg += kPieces[piece(rng)];
  }
  return args;
}

TEST(WinCmdline, OrdinaryArgumentsSurviveTheRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::string> texts = random_args(rng);
    std::vector<Argument> args;
    for (const auto& t : texts) args.push_back(Argument::ordinary(t));
    const std::string program = i % 2 ? "C:\\Program Files\\x y\\p.exe" : "p.exe";
    std::string line = win_cmdline::build_command_line(program, args);
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), texts.begin(), texts.end());
    ASSERT_EQ(win_cmdline::split_command_line(line), expected) << line;
  }
}

}  // namespace
}  // namespace zv
