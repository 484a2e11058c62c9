// Running a piece of a test as another user of the machine: a forked child
// that drops to uid and gid 65534 (nobody) before it runs. Only root can do
// that, so tests call other_user_unavailable() first and skip with its reason.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace zv::test {

inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// Why this process cannot act as another user (it is not root), or nothing.
std::optional<std::string> other_user_unavailable();

// A child process of the other user, running body; its exit code is body's
// result. The child has dropped every id and supplementary group before body
// runs; it must not return into the test framework, so body's result ends it.
class OtherUserChild {
 public:
  // Starts the child. After a failed fork, pid() is -1.
  explicit OtherUserChild(const std::function<int()>& body);
  // Kills a child still running and reaps it.
  ~OtherUserChild();
  OtherUserChild(const OtherUserChild&) = delete;
  OtherUserChild& operator=(const OtherUserChild&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child's end: its exit code, or -1 when it was killed by a
  // signal or could not drop its ids (exit code 125).
  int wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs body as the other user and waits for it: its exit code as wait() says.
int run_as_other_user(const std::function<int()>& body);

}  // namespace zv::test
