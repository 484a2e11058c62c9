#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <windows.h>

#include <climits>

#include "platform/errors.h"
#include "platform/net.h"

namespace zv::platform {
namespace {

std::string error_text(int code) { return os_error_text(static_cast<unsigned long>(code)); }

std::unexpected<std::string> last_error() { return std::unexpected(error_text(WSAGetLastError())); }

SOCKET socket_of(NativeSocket handle) { return static_cast<SOCKET>(handle); }

// Winsock is started once for the process and never cleaned up: sockets may
// be in use until the process ends.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::expected<NativeSocket, std::string> new_socket() {
  start_winsock();
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  return static_cast<NativeSocket>(s);
}

std::expected<void, std::string> set_nonblocking_flag(NativeSocket handle, bool on) {
  u_long mode = on ? 1 : 0;
  if (ioctlsocket(socket_of(handle), FIONBIO, &mode) == SOCKET_ERROR) return last_error();
  return {};
}

}  // namespace

std::expected<void, std::string> TcpConnection::set_blocking() {
  return set_nonblocking_flag(handle_, false);
}

std::expected<void, std::string> TcpConnection::set_receive_timeout(
    std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                 sizeof value) == SOCKET_ERROR) {
    return last_error();
  }
  return {};
}

std::expected<std::size_t, std::string> TcpConnection::receive(std::span<char> buffer) {
  int length = buffer.size() < INT_MAX ? static_cast<int>(buffer.size()) : INT_MAX;
  int got = recv(socket_of(handle_), buffer.data(), length, 0);
  if (got == SOCKET_ERROR) return last_error();
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, SendError> TcpConnection::send(std::string_view bytes) {
  int length = bytes.size() < INT_MAX ? static_cast<int>(bytes.size()) : INT_MAX;
  int sent = ::send(socket_of(handle_), bytes.data(), length, 0);
  if (sent == SOCKET_ERROR) {
    int code = WSAGetLastError();
    return std::unexpected(SendError{code == WSAEINTR, error_text(code)});
  }
  return static_cast<std::size_t>(sent);
}

std::expected<void, std::string> TcpConnection::shutdown_send() {
  if (shutdown(socket_of(handle_), SD_SEND) == SOCKET_ERROR) return last_error();
  return {};
}

void TcpConnection::close() {
  if (handle_ == kNoSocket) return;
  closesocket(socket_of(handle_));
  handle_ = kNoSocket;
}

std::expected<void, std::string> TcpListener::set_nonblocking() {
  return set_nonblocking_flag(handle_, true);
}

std::expected<std::uint16_t, std::string> TcpListener::local_port() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(socket_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) ==
      SOCKET_ERROR) {
    return last_error();
  }
  return ntohs(address.sin_port);
}

std::expected<std::optional<TcpConnection>, std::string> TcpListener::accept() {
  SOCKET s = ::accept(socket_of(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::optional<TcpConnection>();
    return last_error();
  }
  // Not every Winsock carries the listener's no-inherit flag over (Wine does not).
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return std::optional<TcpConnection>(TcpConnection(static_cast<NativeSocket>(s)));
}

void TcpListener::close() {
  if (handle_ == kNoSocket) return;
  closesocket(socket_of(handle_));
  handle_ = kNoSocket;
}

std::expected<TcpListener, std::string> listen_loopback() {
  auto handle = new_socket();
  if (!handle) return std::unexpected(handle.error());
  TcpListener listener(*handle);
  // No other socket may bind this address and port, not even with
  // SO_REUSEADDR, and so take the connections meant for us.
  BOOL exclusive = TRUE;
  if (setsockopt(socket_of(*handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive) == SOCKET_ERROR) {
    return last_error();
  }
  sockaddr_in address = loopback_address(0);
  if (bind(socket_of(*handle), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    return last_error();
  }
  if (listen(socket_of(*handle), 128) == SOCKET_ERROR) return last_error();
  return listener;
}

std::expected<TcpConnection, std::string> connect_loopback(std::uint16_t port) {
  auto handle = new_socket();
  if (!handle) return std::unexpected(handle.error());
  TcpConnection connection(*handle);
  sockaddr_in address = loopback_address(port);
  if (connect(socket_of(*handle), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    return last_error();
  }
  return connection;
}

}  // namespace zv::platform
