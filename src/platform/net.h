// Loopback TCP: a listener on 127.0.0.1 (IPv4 only) and the connections it
// accepts, plus a small client connect that tests use. Every socket is owned
// by one object and closed at once when it goes (no orderly shutdown). The
// sockets are not inherited by programs that the process starts. Errors are
// the system's error text. An object may be used from one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zv::platform {

// A socket handle as the system hands it out (a file descriptor, or a SOCKET
// on windows), -1 when there is none.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// A failed write: `interrupted` when a signal cut it short and it may simply
// be repeated.
struct SendError {
  bool interrupted = false;
  std::string text;
};

// The owner of a connection's other end.
enum class PeerOwner {
  own_user,    // this process's user
  other_user,  // anyone else
  // The system records no owner for this connection's peer, and does not
  // for many connections (Wine's TCP table), so nobody can be told apart.
  not_recorded,
};

class TcpConnection {
 public:
  TcpConnection() = default;
  explicit TcpConnection(NativeSocket handle) : handle_(handle) {}
  ~TcpConnection() { close(); }
  TcpConnection(TcpConnection&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoSocket)) {}
  TcpConnection& operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
  }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  bool is_open() const { return handle_ != kNoSocket; }
  NativeSocket native() const { return handle_; }

  // Blocking mode; an accepted connection may carry the listener's
  // non-blocking mode over.
  std::expected<void, std::string> set_blocking();

  // The longest wait of one receive (SO_RCVTIMEO); after it the receive fails.
  std::expected<void, std::string> set_receive_timeout(std::chrono::milliseconds timeout);

  // Receives up to buffer.size() bytes. 0 means that the peer has closed or
  // shut down its side; a time-out is an error.
  std::expected<std::size_t, std::string> receive(std::span<char> buffer);

  // One write of at most 2147483647 bytes (a longer `bytes` is cut to that);
  // returns how many were written, which may be fewer than asked. Never
  // raises SIGPIPE.
  std::expected<std::size_t, SendError> send(std::string_view bytes);

  // Who holds the socket at the other end of this loopback connection, as
  // the system records its owner: on the host the uid of the peer socket,
  // found by its address and port; on windows the user of the process that
  // the TCP table names for the peer's row. An error when no owner can be
  // found (a peer that has already let go of its socket has none). Reads
  // nothing from the connection.
  std::expected<PeerOwner, std::string> peer_owner() const;

  // Ends our sending side (the peer reads end of stream); receiving goes on.
  std::expected<void, std::string> shutdown_send();

  // Closes the socket at once; nothing happens when it is already closed.
  void close();

 private:
  NativeSocket handle_ = kNoSocket;
};

class TcpListener {
 public:
  TcpListener() = default;
  explicit TcpListener(NativeSocket handle) : handle_(handle) {}
  ~TcpListener() { close(); }
  TcpListener(TcpListener&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
  TcpListener& operator=(TcpListener&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
  }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  bool is_open() const { return handle_ != kNoSocket; }
  NativeSocket native() const { return handle_; }

  // Accepting no longer waits for a connection.
  std::expected<void, std::string> set_nonblocking();

  // The port that the system gave the listener.
  std::expected<std::uint16_t, std::string> local_port() const;

  // Takes one pending connection. No value (an empty optional) when the
  // listener is non-blocking and no connection is pending; any other failure
  // is an error. On a blocking listener this waits for a connection.
  std::expected<std::optional<TcpConnection>, std::string> accept();

  // Closes the listener at once; the port is free again.
  void close();

 private:
  NativeSocket handle_ = kNoSocket;
};

// A listener bound to 127.0.0.1 with port 0 (the system chooses a free port),
// backlog 128, in blocking mode.
std::expected<TcpListener, std::string> listen_loopback();

// A blocking connection to 127.0.0.1 on `port`.
std::expected<TcpConnection, std::string> connect_loopback(std::uint16_t port);

}  // namespace zv::platform
