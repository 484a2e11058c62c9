#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>

#include "platform/errors.h"
#include "platform/net.h"

namespace zv::platform {
namespace {

std::string error_text(int code) { return errno_text(code); }

std::unexpected<std::string> last_error() { return std::unexpected(error_text(errno)); }

int fd_of(NativeSocket handle) { return static_cast<int>(handle); }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::expected<void, std::string> set_nonblocking_flag(NativeSocket handle, bool on) {
  int flags = fcntl(fd_of(handle), F_GETFL);
  if (flags == -1) return last_error();
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(fd_of(handle), F_SETFL, wanted) == -1) return last_error();
  return {};
}

}  // namespace

std::expected<void, std::string> TcpConnection::set_blocking() {
  return set_nonblocking_flag(handle_, false);
}

std::expected<void, std::string> TcpConnection::set_receive_timeout(
    std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == -1) {
    return last_error();
  }
  return {};
}

std::expected<std::size_t, std::string> TcpConnection::receive(std::span<char> buffer) {
  ssize_t got = recv(fd_of(handle_), buffer.data(), buffer.size(), 0);
  if (got < 0) return last_error();
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, SendError> TcpConnection::send(std::string_view bytes) {
  std::size_t length = bytes.size() < INT_MAX ? bytes.size() : INT_MAX;
  ssize_t sent = ::send(fd_of(handle_), bytes.data(), length, MSG_NOSIGNAL);
  if (sent < 0) {
    int code = errno;
    return std::unexpected(SendError{code == EINTR, error_text(code)});
  }
  return static_cast<std::size_t>(sent);
}

std::expected<void, std::string> TcpConnection::shutdown_send() {
  if (shutdown(fd_of(handle_), SHUT_WR) == -1) return last_error();
  return {};
}

void TcpConnection::close() {
  if (handle_ == kNoSocket) return;
  ::close(fd_of(handle_));
  handle_ = kNoSocket;
}

std::expected<void, std::string> TcpListener::set_nonblocking() {
  return set_nonblocking_flag(handle_, true);
}

std::expected<std::uint16_t, std::string> TcpListener::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) == -1) {
    return last_error();
  }
  return ntohs(address.sin_port);
}

std::expected<std::optional<TcpConnection>, std::string> TcpListener::accept() {
  int fd = accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd == -1) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<TcpConnection>();
    return last_error();
  }
  return std::optional<TcpConnection>(TcpConnection(fd));
}

void TcpListener::close() {
  if (handle_ == kNoSocket) return;
  ::close(fd_of(handle_));
  handle_ = kNoSocket;
}

std::expected<TcpListener, std::string> listen_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) return last_error();
  TcpListener listener(fd);
  sockaddr_in address = loopback_address(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1) return last_error();
  if (listen(fd, 128) == -1) return last_error();
  return listener;
}

std::expected<TcpConnection, std::string> connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) return last_error();
  TcpConnection connection(fd);
  sockaddr_in address = loopback_address(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1) {
    return last_error();
  }
  return connection;
}

}  // namespace zv::platform
