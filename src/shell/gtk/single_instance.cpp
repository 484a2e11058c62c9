// Single instance on the host: a lock file and a Unix-domain socket in the
// user's runtime folder, both named from the application identifier.
//
// The first process holds an flock on "<id>-sim" and listens on "<id>-siw"
// (mode 0600, in a folder only the user can enter). A later process fails to
// take the lock, looks for the socket up to 40 times 25 ms apart, sends one
// frame (kind, length, message; little-endian 32-bit each) and waits up to
// 10 s for the one-byte answer that the message was handled. The receiver
// checks that the peer runs as the same user.
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
constexpr std::uint32_t kMaxMessage = 64u << 20;

std::string os_error(int code) { return zv::format_os_error(std::strerror(code), code); }

// A folder that only this user can enter: $XDG_RUNTIME_DIR when it is one,
// else "zv-<uid>" in the temporary folder, made 0700 if missing.
std::expected<std::string, std::string> private_folder() {
  const auto ours = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
  };
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    if (ours(xdg)) return std::string(xdg);
  }
  auto temp = zv::platform::temp_folder();
  if (!temp) return std::unexpected(temp.error());
  std::string folder = zv::native_path::join(*temp, "zv-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  if (!ours(folder)) {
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
  // A working folder that cannot be read is sent empty.
  std::string message = encode_second_start(zv::platform::working_directory().value_or(""),
                                            zv::platform::arguments());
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

// Reads one frame from a connection of a later start, off the UI thread.
void serve_connection(int fd, GtkPlatform* platform) {
  auto deadline = Clock::now() + kSendLimit;
  ucred peer{};
  socklen_t length = sizeof peer;
  char head[8];
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid() ||
      !transfer(fd, head, sizeof head, false, deadline)) {
    close(fd);
    return;
  }
  std::uint32_t kind = get_u32(head), size = get_u32(head + 4);
  std::string message(size <= kMaxMessage ? size : 0, '\0');
  if (size > kMaxMessage || !transfer(fd, message.data(), message.size(), false, deadline)) {
    close(fd);
    return;
  }
  bool posted = platform->post([fd, kind, platform, message = std::move(message)] {
    platform->host().second_start(kind, message);
    char done = 1;
    send(fd, &done, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
  });
  if (!posted) close(fd);
}

gboolean on_connection(gint listen_fd, GIOCondition, gpointer data) {
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    std::thread(serve_connection, fd, static_cast<GtkPlatform*>(data)).detach();
  }
  return G_SOURCE_CONTINUE;
}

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
  g_unix_fd_add(listen_fd, G_IO_IN, on_connection, &platform);
  return SingleInstanceFds{lock_fd, listen_fd, socket_path};
}

}  // namespace zv::shell::gtk
