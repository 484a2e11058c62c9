// Windows command lines as texts (UTF-8): building one for a program start
// and splitting one into arguments by the rules Windows programs use.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win_cmdline {

// One argument of a program start. An ordinary argument is quoted so that the
// started program receives it unchanged; a raw one is written as it stands,
// for programs that read their command line themselves.
struct Argument {
  enum class Kind { ordinary, raw };
  Kind kind = Kind::ordinary;
  std::string text;

  static Argument ordinary(std::string text) { return {Kind::ordinary, std::move(text)}; }
  static Argument raw(std::string text) { return {Kind::raw, std::move(text)}; }
  bool operator==(const Argument&) const = default;
};

// The program name in double quotes, then for each argument one blank and
// the argument. An ordinary argument is put in double quotes when it is empty
// or holds a blank or a tab; a double quote inside it becomes \" and the
// backslashes right before such a quote or before the closing quote are
// doubled. Raw arguments are written unchanged.
std::string build_command_line(std::string_view program, std::span<const Argument> args);

// Appends one ordinary argument, quoted as above, to `out`.
void append_quoted(std::string& out, std::string_view arg);

// The arguments of a command line, split as the C run time of Windows
// programs does: the program name first (up to the first blank or tab
// outside double quotes, quotes removed, backslashes literal), then arguments
// separated by blanks and tabs outside quotes, where 2n backslashes before a
// quote give n backslashes and the quote opens or closes quoting, 2n+1 give n
// backslashes and a literal quote, other backslashes are literal, and two
// quotes inside quoting give one literal quote.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace zv::win_cmdline
