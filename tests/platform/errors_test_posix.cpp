/*
 * Checks that a POSIX error text is strerror's message followed by " (os error N)", both for a
 * given code and for errno.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"

namespace zv::platform {
namespace {

TEST(ErrorsPosix, MessageOfStrerrorThenCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(errno_text(EACCES), "Permission denied (os error 13)");
  errno = EISDIR;
  EXPECT_EQ(last_os_error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace zv::platform
