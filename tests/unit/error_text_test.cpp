/*
 * Checks format_os_error: trailing whitespace is cut from the message while leading and inner
 * whitespace stay. Then " (os error N)" is appended, with N in signed decimal, beyond 32 bits.
 */
#include "base/error_text.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(ErrorText, MessageWithoutTrailingWhiteSpaceThenCode) {
  struct Case {
    std::string_view message;
    long long code;
    std::string expected;
  } cases[] = {
      {"The system cannot find the file specified.\r\n", 2,
       "The system cannot find the file specified. (os error 2)"},
      {"No such file or directory", 2, "No such file or directory (os error 2)"},
      {"Erişim engellendi. \t\n", 5, "Erişim engellendi. (os error 5)"},
      {"  leading kept", 13, "  leading kept (os error 13)"},
      {"", 0, " (os error 0)"},
      {"inner\r\nbreak\n", 1, "inner\r\nbreak (os error 1)"},
      {"negative", -2147024891LL, "negative (os error -2147024891)"},
      {"big", 3221225477LL, "big (os error 3221225477)"},
  };
  // The empty-message row shows the separating blank is written even with nothing before it.
  for (const auto& c : cases) EXPECT_EQ(format_os_error(c.message, c.code), c.expected);
}

}  // namespace
}  // namespace zv
