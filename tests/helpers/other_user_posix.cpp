/*
 * Forks a child that switches to the fixed other user's ids and runs a callback, and reports the
 * child's exit code to the parent. In the child the constructor never returns: it ends through
 * _exit, with 125 when an id change fails or with the callback's result. wait() reaps the child
 * once and keeps its status for later calls. The destructor kills and reaps a child that wait()
 * has not reaped.
 */
#include "other_user_posix.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {

std::optional<std::string> other_user_unavailable() {
  if (geteuid() != 0) return "acting as another user needs root (uid 65534 is taken by setresuid)";
  return std::nullopt;
}

OtherUserChild::OtherUserChild(const std::function<int()>& body) {
  pid_ = fork();
  // The parent (positive pid) and a failed fork (-1) both return here; only the child, which gets
  // 0, goes on.
  if (pid_ != 0) return;
  // The group first: after the uid is dropped it can no longer be changed.
  if (setgroups(0, nullptr) != 0 || setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
      setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
    // _exit skips atexit handlers and static destructors, so the child does not run the teardown
    // of the test framework it inherited from the parent.
    _exit(125);
  }
  _exit(body());
}

OtherUserChild::~OtherUserChild() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int OtherUserChild::wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    if (waitpid(pid_, &status_, 0) != pid_) return -1;
    reaped_ = true;
  }
  // 125 stands for a failed id change, so a body that itself returns 125 is also reported as -1.
  if (!WIFEXITED(status_) || WEXITSTATUS(status_) == 125) return -1;
  return WEXITSTATUS(status_);
}

int run_as_other_user(const std::function<int()>& body) {
  OtherUserChild child(body);
  return child.wait();
}

}  // namespace zv::test
