// Single instance on the host: a lock file and a Unix-domain socket in the
// user's runtime folder (or, without one, a folder in the user's cache),
// both named from the application identifier.
//
// The first process holds an flock on "<id>-sim" and listens on "<id>-siw"
// (mode 0600, in a folder only the user can enter). A later process fails to
// take the lock, looks for the socket up to 40 times 25 ms apart, sends one
// frame (kind, length, message; little-endian 32-bit each) and waits up to
// 10 s for the one-byte answer that the message was handled. The receiver
// checks that the peer runs as the same user and takes from it no more than a
// real later start would send, in time, memory and connections (Receiver).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/error_text.h"
#include "platform/known_folders.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSearchTries = 40;
constexpr auto kSearchPause = std::chrono::milliseconds(25);
constexpr auto kSendLimit = std::chrono::milliseconds(10000);
// A later start writes its whole message at once; one that takes longer
// than this to arrive is not one, and gives its place to the next.
constexpr auto kReceiveLimit = std::chrono::milliseconds(1000);
constexpr size_t kMaxConnections = 8;

// What a start of a program on this system can carry: arguments and
// environment share sysconf(_SC_ARG_MAX), which Linux caps at 6 MiB whatever
// the stack limit, and each argument also costs the kernel a pointer; one
// string, a folder passed on included, is at most 32 pages (MAX_ARG_STRLEN).
CommandLineLimits host_limits() {
  constexpr size_t kOneString = 32 * 4096;
  constexpr size_t kKernelCap = 6u << 20;
  long arg_max = sysconf(_SC_ARG_MAX);
  size_t arguments = arg_max <= 0 ? kOneString : static_cast<size_t>(arg_max);
  return {kOneString, std::clamp(arguments, kOneString, kKernelCap), sizeof(char*)};
}

std::string os_error(int code) { return zv::format_os_error(std::strerror(code), code); }

// Whether the path is a folder of this user that no one else can enter (a
// link to one does not count).
bool is_private_folder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

// Makes the folder and its missing parents, each new one 0700.
bool make_folders(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  return make_folders(path.substr(0, slash)) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// A folder that only this user can enter: $XDG_RUNTIME_DIR when it is one,
// else "zv-runtime" in the user's cache folder, made 0700 if missing. Not
// the shared temporary folder: there anyone could take the name first.
std::expected<std::string, std::string> private_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    if (is_private_folder(xdg)) return std::string(xdg);
  }
  auto cache = zv::platform::cache_folder();
  if (!cache) return std::unexpected(cache.error());
  std::string folder = zv::native_path::join(*cache, "zv-runtime");
  if (!make_folders(folder)) return std::unexpected(os_error(errno));
  if (!is_private_folder(folder)) {
    return std::unexpected(folder + " is not a private folder of this user");
  }
  return folder;
}

std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return std::unexpected("the socket path is too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Moves all bytes, or fails at the deadline.
bool transfer(int fd, char* data, size_t size, bool writing, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    int ready = poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = writing ? send(fd, data + done, size - done, MSG_NOSIGNAL)
                        : recv(fd, data + done, size - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void put_u32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const char* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

[[noreturn]] void hand_over_and_end(const std::string& socket_path) {
  // A working folder that cannot be read is sent empty, and so is one longer
  // than the receiver takes (relative arguments then resolve against its own).
  std::string folder = zv::platform::working_directory().value_or("");
  if (folder.size() > host_limits().folder) folder.clear();
  std::string message = encode_second_start(folder, zv::platform::arguments());
  auto address = socket_address(socket_path);
  for (int attempt = 0; address && attempt < kSearchTries; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      auto deadline = Clock::now() + kSendLimit;
      char head[8];
      put_u32(head, kSecondStartMessage);
      put_u32(head + 4, static_cast<std::uint32_t>(message.size()));
      char answer = 0;
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      if (transfer(fd, head, sizeof head, true, deadline) &&
          transfer(fd, message.data(), message.size(), true, deadline)) {
        transfer(fd, &answer, 1, false, deadline);
      }
      close(fd);
      break;
    }
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(kSearchPause);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

// The receiving side: one thread reads the frames of later starts, at most
// kMaxConnections at a time (a message waiting for the UI thread counts as
// one), each within one overall deadline. A frame that announces more than a
// real start can send is refused before anything is read into memory, and a
// message whose pieces no real command line could hold is refused before it
// reaches the UI thread.
class Receiver {
 public:
  Receiver(int listen_fd, GtkPlatform* platform, CommandLineLimits limits)
      : listen_fd_(listen_fd), platform_(platform), limits_(limits) {}

  bool start() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    std::thread([this] { run(); }).detach();
    return true;
  }

 private:
  struct Connection {
    int fd;
    Clock::time_point deadline;
    char head[8];
    size_t head_bytes = 0;
    std::uint32_t kind = 0, size = 0;
    std::string message;
  };
  enum class Progress { more, done, drop };

  [[noreturn]] void run() {
    std::vector<Connection> open;
    std::vector<pollfd> fds;
    for (;;) {
      const bool room = open.size() + waiting_.load() < kMaxConnections;
      fds.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({room ? listen_fd_ : -1, POLLIN, 0});
      auto next = Clock::now() + std::chrono::hours(1);
      for (const Connection& c : open) {
        fds.push_back({c.fd, POLLIN, 0});
        next = std::min(next, c.deadline);
      }
      if (poll(fds.data(), fds.size(), remaining_ms(next) + 1) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(kSearchPause);
        continue;
      }
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      const auto now = Clock::now();
      std::vector<Connection> kept;
      for (size_t i = 0; i < open.size(); ++i) {
        Connection& c = open[i];
        Progress progress = fds[i + 2].revents != 0 ? read_some(c) : Progress::more;
        if (progress == Progress::more && now >= c.deadline) progress = Progress::drop;
        if (progress == Progress::done) {
          hand_to_ui(std::move(c));
        } else if (progress == Progress::drop) {
          close(c.fd);
        } else {
          kept.push_back(std::move(c));
        }
      }
      open = std::move(kept);
      if ((fds[1].revents & POLLIN) != 0) accept_one(open);
    }
  }

  void accept_one(std::vector<Connection>& open) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
      close(fd);
      return;
    }
    open.push_back(Connection{fd, Clock::now() + kReceiveLimit, {}});
  }

  // Reads what has arrived, never more than the frame still needs.
  Progress read_some(Connection& c) {
    char piece[65536];
    for (;;) {
      size_t want = c.head_bytes < sizeof c.head
                        ? sizeof c.head - c.head_bytes
                        : std::min(sizeof piece, c.size - c.message.size());
      if (want == 0)
        return fits_command_line(c.kind, c.message, limits_) ? Progress::done : Progress::drop;
      char* into = c.head_bytes < sizeof c.head ? c.head + c.head_bytes : piece;
      ssize_t n = recv(c.fd, into, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::more;
      if (n <= 0) return Progress::drop;
      if (c.head_bytes < sizeof c.head) {
        c.head_bytes += static_cast<size_t>(n);
        if (c.head_bytes < sizeof c.head) continue;
        c.kind = get_u32(c.head);
        c.size = get_u32(c.head + 4);
        if ((c.kind != kSecondStartMessage && c.kind != kSecondStartLegacyMessage) ||
            c.size > max_second_start_message(limits_)) {
          return Progress::drop;
        }
      } else {
        c.message.append(piece, static_cast<size_t>(n));
      }
    }
  }

  void hand_to_ui(Connection c) {
    ++waiting_;
    const int fd = c.fd;
    bool posted = platform_->post([this, fd, kind = c.kind, message = std::move(c.message)] {
      platform_->host().second_start(kind, message);
      char done = 1;
      send(fd, &done, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      free_slot();
    });
    if (!posted) {
      close(fd);
      free_slot();
    }
  }

  void free_slot() {
    --waiting_;
    char one = 1;
    (void)!write(wake_[1], &one, 1);
  }

  const int listen_fd_;
  GtkPlatform* const platform_;
  const CommandLineLimits limits_;
  int wake_[2] = {-1, -1};
  std::atomic<size_t> waiting_{0};
};

}  // namespace

std::expected<SingleInstanceFds, std::string> start_single_instance(
    const SingleInstanceNames& names, GtkPlatform& platform) {
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  std::string lock_path = *folder + "/" + names.mutex;
  std::string socket_path = *folder + "/" + names.window_title;
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(os_error(errno));
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error != EWOULDBLOCK) {
      close(lock_fd);
      return std::unexpected(os_error(error));
    }
    hand_over_and_end(socket_path);
  }

  // We hold the lock: a socket file left by an earlier run is stale.
  unlink(socket_path.c_str());
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) {
    int error = errno;
    close(lock_fd);
    return std::unexpected(os_error(error));
  }
  if (bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd, 16) != 0) {
    int error = errno;
    close(listen_fd);
    close(lock_fd);
    unlink(socket_path.c_str());
    return std::unexpected(os_error(error));
  }
  // Lives as long as the process: the thread and the UI's work use it.
  auto* receiver = new Receiver(listen_fd, &platform, host_limits());
  if (!receiver->start()) {
    int error = errno;
    delete receiver;
    close(listen_fd);
    close(lock_fd);
    unlink(socket_path.c_str());
    return std::unexpected(os_error(error));
  }
  return SingleInstanceFds{lock_fd, listen_fd, socket_path};
}

}  // namespace zv::shell::gtk
