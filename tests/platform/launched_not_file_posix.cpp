// A launched path that is no longer a regular file when the page reads it:
// a FIFO, a device behind a swapped link, a socket, a folder. Each read runs
// in a forked child, beside a read of an ordinary launched file, so that a
// read that waits or never ends is seen and ended instead of holding the
// test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "launched_file.h"
#include "other_user_posix.h"
#include "test_support.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNotAFile = "Dosya okunamadı: No such device or address (os error 6)";
constexpr std::string_view kFolder = "Dosya okunamadı: Is a directory (os error 21)";

// Runs body in a forked child and returns what it wrote, or none when it
// did not end within `limit` (it is then killed). A read without end stops
// at a 1 GiB address space instead of taking the machine's memory.
std::optional<std::string> in_child(const std::function<std::string()>& body,
                                    std::chrono::milliseconds limit) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit memory{1ULL << 30, 1ULL << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    std::string text = body();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  close(out[0]);
  if (pid > 0) {
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (!ended) return std::nullopt;
  return text;
}

// A Unix socket bound at the path for the life of the object.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, 4) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(LaunchedNotAFile, RefusedAtOnceWhileAnotherReadIsAnswered) {
  test::ScratchDir dir;
  for (const char* name : {"ok.pdf", "fifo.pdf", "socket.pdf", "folder.pdf", "real.pdf"}) {
    std::ofstream(dir.path() / name) << name;
  }
  ASSERT_EQ(symlink(dir.file("real.pdf").c_str(), dir.file("link.pdf").c_str()), 0);
  LaunchState state;
  auto launch = parse_launch(
      {"Zenvora", "ok.pdf", "fifo.pdf", "link.pdf", "socket.pdf", "folder.pdf"}, dir.text());
  ASSERT_TRUE(launch.has_value());
  ASSERT_EQ(launch->files.size(), 5u) << "all are regular files at the launch";
  enqueue_launch(state, std::move(*launch));

  // What each path has become since the launch.
  ASSERT_EQ(unlink(dir.file("fifo.pdf").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.pdf").c_str(), 0600), 0);
  ASSERT_EQ(unlink(dir.file("link.pdf").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("link.pdf").c_str()), 0);
  ASSERT_EQ(unlink(dir.file("socket.pdf").c_str()), 0);
  BoundSocket socket(dir.file("socket.pdf"));
  ASSERT_TRUE(socket.bound());
  ASSERT_EQ(unlink(dir.file("folder.pdf").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder.pdf").c_str(), 0700), 0);

  const struct {
    const char* name;
    std::string_view error;
  } cases[] = {{"fifo.pdf", kNotAFile},
               {"link.pdf", kNotAFile},
               {"socket.pdf", kNotAFile},
               {"folder.pdf", kFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    auto got = in_child(
        [&] {
          // Both reads at the same time; each must end within the second.
          const auto start = std::chrono::steady_clock::now();
          auto special = on_thread([&] { return read_outcome(state, path); });
          auto other = on_thread([&] { return read_outcome(state, dir.file("ok.pdf")); });
          const auto within = start + 1s;
          if (special.wait_until(within) != std::future_status::ready) {
            return std::string("the read waited");
          }
          if (other.wait_until(within) != std::future_status::ready) {
            return std::string("the other read waited");
          }
          return special.get() + "|" + other.get();
        },
        10s);
    ASSERT_TRUE(got.has_value()) << "the read never ended";
    EXPECT_EQ(*got, std::string(c.error) + "|6 bytes");
  }
}

TEST(LaunchedNotAFile, AnotherUsersFifoInASharedFolder) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  // A folder that everyone may write to, in /tmp, with a file of the other
  // user in it that the user opens.
  char name[] = "/tmp/zv-shared-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string shared = name;
  struct Remove {
    std::string folder;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove{shared};
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string path = shared + "/theirs.pdf";
  ASSERT_EQ(test::run_as_other_user([&] {
              std::ofstream(path) << "theirs";
              return std::ofstream(path, std::ios::app) ? 0 : 1;
            }),
            0);
  LaunchState state;
  auto launch = parse_launch({"Zenvora", path}, "");
  ASSERT_TRUE(launch.has_value());
  enqueue_launch(state, std::move(*launch));
  ASSERT_EQ(test::run_as_other_user([&] {
              if (unlink(path.c_str()) != 0) return 1;
              return mkfifo(path.c_str(), 0666) == 0 ? 0 : 2;
            }),
            0);
  auto got = in_child([&] { return read_outcome(state, path); }, 10s);
  ASSERT_TRUE(got.has_value()) << "the read waited for a writer";
  EXPECT_EQ(*got, kNotAFile);
}

TEST(LaunchedNotAFile, GrowingFileGivesItsBytesAtTheOpen) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "log.txt") << "first";
  LaunchState state;
  enqueue_launch(state, *parse_launch({"Zenvora", "log.txt"}, dir.text()));
  auto file = open_launched_file(state, dir.file("log.txt"));
  ASSERT_TRUE(file.has_value()) << file.error();
  std::ofstream(dir.path() / "log.txt", std::ios::app) << " and more";
  EXPECT_EQ(platform::read_opened_file(*file).value_or("-"), "first");
  EXPECT_EQ(read_launched_file(state, dir.file("log.txt")).value_or("-"), "first and more")
      << "a later read gives what is there then";
}

TEST(LaunchedNotAFile, TerminalIsNotTakenAsTheControllingOne) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  LaunchState state;
  // Arrived as a file; a device there now.
  state.opened_files.insert(terminal);
  // A session leader without a terminal takes the first one it opens.
  auto got = in_child(
      [&] {
        if (setsid() < 0) return std::string("no new session");
        std::string read = read_outcome(state, terminal);
        int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
        if (tty >= 0) close(tty);
        return read + (tty >= 0 ? "|has a terminal" : "|no terminal");
      },
      10s);
  close(master);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::string(kNotAFile) + "|no terminal");
}

}  // namespace
}  // namespace zv::app
