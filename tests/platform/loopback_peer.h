// Small helpers for tests over real loopback sockets.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net.h"

namespace zv::test {

// Accepts one connection on a non-blocking listener, waiting at most `limit`.
inline std::optional<platform::TcpConnection> accept_within(
    platform::TcpListener& listener, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto got = listener.accept();
    if (!got) {
      ADD_FAILURE() << "accept: " << got.error();
      return std::nullopt;
    }
    if (*got) return std::move(**got);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "no connection arrived";
  return std::nullopt;
}

// Writes all of `bytes`; false when the peer stopped taking them.
inline bool send_all(platform::TcpConnection& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = connection.send(bytes);
    if (!sent) {
      if (sent.error().interrupted) continue;
      return false;
    }
    bytes.remove_prefix(*sent);
  }
  return true;
}

// Everything the peer sends until it closes or resets the connection (or
// the connection's receive time-out passes).
inline std::string receive_all(platform::TcpConnection& connection) {
  std::string out;
  std::array<char, 4096> piece;
  for (;;) {
    auto got = connection.receive(piece);
    if (!got || *got == 0) return out;
    out.append(piece.data(), *got);
  }
}

// Sends `bytes` one at a time, waiting `pause` after each, as a slow peer
// would. True when the other side closed the connection before all of them
// were sent.
inline bool trickle(platform::TcpConnection& connection, std::string_view bytes,
                    std::chrono::milliseconds pause) {
  if (!connection.set_receive_timeout(pause)) return false;
  std::array<char, 256> piece;
  for (char byte : bytes) {
    if (!connection.send(std::string_view(&byte, 1))) return true;
    // Waits for the pause, or less when the other side closes meanwhile.
    if (auto got = connection.receive(piece); got) return true;
  }
  return false;
}

// A listener on a port the system chooses, non-blocking; an empty one after a
// failure (reported).
inline platform::TcpListener open_listener() {
  auto listener = platform::listen_loopback();
  if (!listener) {
    ADD_FAILURE() << listener.error();
    return {};
  }
  EXPECT_TRUE(listener->set_nonblocking());
  return std::move(*listener);
}

}  // namespace zv::test
