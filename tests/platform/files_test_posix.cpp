/*
 * Tests that run only on POSIX systems. Symbolic links are followed when finding a file's kind,
 * when reading it and when resolving its final path. A file too large for the address space is
 * reported as "out of memory" instead of ending the process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "test_support.h"

namespace zv::platform {
namespace {

TEST(FilesPosix, LinksAreFollowed) {
  test::ScratchDir dir;
  ASSERT_TRUE(write_file(dir.file("real.pdf"), "%PDF").has_value());
  // Three links are made: one to a file, one to a name that does not exist, and one to the scratch
  // folder itself.
  ASSERT_EQ(symlink(dir.file("real.pdf").c_str(), dir.file("link.pdf").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.text().c_str(), dir.file("folder-link").c_str()), 0);
  EXPECT_TRUE(is_regular_file(dir.file("link.pdf")));
  EXPECT_EQ(file_kind(dir.file("dangling")), FileKind::none);
  EXPECT_EQ(file_kind(dir.file("folder-link")), FileKind::directory);
  EXPECT_EQ(read_file(dir.file("link.pdf")).value(), "%PDF");
  EXPECT_EQ(final_path(dir.file("link.pdf")).value(), final_path(dir.file("real.pdf")).value());
  // /dev/null is a character device, so it is neither a regular file nor a folder.
  EXPECT_EQ(file_kind("/dev/null"), FileKind::other);
}

TEST(FilesPosix, FileTooLargeForMemoryIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process when an allocation fails";
#endif
  test::ScratchDir dir;
  const std::string path = dir.file("huge");
  ASSERT_TRUE(write_file(path, "").has_value());
  // A sparse 8 GiB file, read under a 1 GiB address-space limit in a child.
  ASSERT_EQ(truncate(path.c_str(), 8LL << 30), 0);
  const auto read_limited = [&] {
    // The soft and hard limits are both 1ULL << 30 bytes, which is 1 GiB of address space for the
    // child only.
    rlimit limit{1ULL << 30, 1ULL << 30};
    setrlimit(RLIMIT_AS, &limit);
    auto content = read_file(path);
    // _Exit skips destructors and atexit handlers in the child. The exit code is 0 only when the
    // read failed with exactly the text "out of memory".
    std::_Exit(!content && content.error() == "out of memory" ? 0 : 1);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the limit never reaches the test program.
  // The empty pattern accepts any output.
  EXPECT_EXIT(read_limited(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::platform
