#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "installer_plants.h"
#include "other_user_posix.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "services/installer_update.h"
#include "test_support.h"

namespace zv::services {

namespace fs = std::filesystem;

// The download's outcome as the user of a shared temporary folder gets it:
// in a child that has lost the power over others' files that root has
// (CAP_FOWNER), so that, as for any user, another user's name in a folder
// with the sticky bit cannot be deleted. Its error text, "<started>", or
// what went wrong with the child.
std::string attempt_as_the_user(std::string_view site) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    std::string text = "<capabilities kept>";
    if (syscall(SYS_capget, &head, caps) == 0) {
      caps[0].effective &= ~(1u << CAP_FOWNER);
      if (syscall(SYS_capset, &head, caps) == 0) {
        auto result = download_installer(site);
        text = result ? std::string("<started>") : result.error();
      }
    }
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char piece[512];
  for (ssize_t n; (n = read(out[0], piece, sizeof piece)) > 0;) text.append(piece, n);
  close(out[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return text;
}

void expect_downloads_past_plants(std::string_view site, const std::string& temp,
                                  const std::string& old_path) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  fs::remove(test::fs_path(old_path));
  fs::permissions(test::fs_path(temp).parent_path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(test::fs_path(temp), fs::perms::all | fs::perms::sticky_bit);
  // Owned by neither of the two users, as /tmp is.
  ASSERT_EQ(chown(temp.c_str(), test::kOtherUid - 1, test::kOtherGid - 1), 0);

  test::ScratchDir mine;
  const std::string victim = mine.file("belgelerim.txt");
  const std::string kept = "the user's own bytes\n";
  ASSERT_TRUE(platform::write_file(victim, kept));

  test::ScopedEnv size("ZV_STUB_WRITE_SIZE", "600000");
  test::ScopedEnv prefix("ZV_STUB_WRITE_PREFIX", "MZ");
  test::ScopedEnv exit_code("ZV_STUB_EXIT", "0");
  const std::string as_far_as_without =
      std::string(kInstallerSignatureRefused) + std::string(platform::kNoSignatureVerifier);
  const auto attempt = [&] { return attempt_as_the_user(site); };

  ASSERT_EQ(test::run_as_other_user([&] { return symlink(victim.c_str(), old_path.c_str()); }), 0);
  EXPECT_EQ(attempt(), as_far_as_without) << "a link at the old name";
  EXPECT_TRUE(platform::read_file(victim).value_or("<unreadable>") == kept)
      << "the user's file was written through the link";
  std::error_code failed;
  EXPECT_EQ(fs::read_symlink(test::fs_path(old_path), failed), test::fs_path(victim));

  ASSERT_EQ(test::run_as_other_user(
                [&] { return unlink(old_path.c_str()) == 0 ? mkdir(old_path.c_str(), 0755) : 1; }),
            0);
  EXPECT_EQ(attempt(), as_far_as_without) << "a folder at the old name";
  struct stat st;
  ASSERT_EQ(lstat(old_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, test::kOtherUid);
}

}  // namespace zv::services
