// The command-line builder and splitter against the system's own splitting.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <random>

#include "base/utf.h"
#include "base/win_cmdline.h"
#include "platform/process.h"

namespace zv {
namespace {

using win_cmdline::Argument;

// Converts to UTF-16, splits with CommandLineToArgvW and converts each argument back; a failed
// split returns an empty vector, which then fails the comparison, and LocalFree releases the array
// the call allocated.
std::vector<std::string> system_split(const std::string& line) {
  std::u16string wide = utf8_to_utf16(line);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(wide.c_str()), &count);
  std::vector<std::string> out;
  if (args == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    out.push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(args[i])));
  }
  LocalFree(args);
  return out;
}

// Random arguments built from pieces that stress the quoting rules (backslashes before quotes,
// doubled quotes, blanks, tabs, multi-byte UTF-8) must come back unchanged from both the system
// splitter and win_cmdline's own after build_command_line.
TEST(CmdlineWin, BuiltLinesSplitBackByTheSystem) {
  static constexpr std::string_view kPieces[] = {
      "\\", "\\", "\"", " ", "\t", "a", "-", ",", "\xC3\xBC", "\xF0\x9F\x98\x80", "\\\"", "\"\""};
  // A fixed seed makes every run produce the same 3000 lines, so a failure repeats.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(0, 5), length(0, 8);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  for (int i = 0; i < 3000; ++i) {
    // Zero to five arguments of zero to eight pieces each, so empty arguments occur and must
    // survive as "".
    std::vector<Argument> args(count(rng));
    // Odd rounds use a program path with spaces, which the builder must quote.
    std::vector<std::string> expected{i % 2 ? "C:\\Program Files\\p q\\p.exe" : "p.exe"};
    for (auto& arg : args) {
      for (int n = length(rng); n > 0; --n) arg.text += kPieces[piece(rng)];
      expected.push_back(arg.text);
    }
    const std::string line = win_cmdline::build_command_line(expected[0], args);
    ASSERT_EQ(system_split(line), expected) << line;
    ASSERT_EQ(win_cmdline::split_command_line(line), expected) << line;
  }
}

// Hand-picked lines, including an unterminated quote and empty quoted arguments, on which the
// project's splitter must match the system result argument for argument.
TEST(CmdlineWin, SplitAgreesWithTheSystem) {
  const std::string lines[] = {
      R"("C:\Program Files\p.exe" a b)",
      "p.exe  a\tb  ",
      R"(p a\\\"b a\\\\"b c" d\\e \" "\\")",
      R"(p a"b c"d "unterminated x)",
      R"(p "" "" x)",
      R"("explorer.exe" /select,"C:\a b\c.txt")",
  };
  for (const auto& line : lines)
    EXPECT_EQ(win_cmdline::split_command_line(line), system_split(line));
}

// The running test process's own command line must split the same way through platform::arguments
// as through the system.
TEST(CmdlineWin, OwnArgumentsMatchTheSystemSplit) {
  const std::string line = utf16_to_utf8(reinterpret_cast<const char16_t*>(GetCommandLineW()));
  EXPECT_EQ(platform::arguments(), system_split(line)) << line;
}

}  // namespace
}  // namespace zv
