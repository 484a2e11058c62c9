#include "platform/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/loopback_peer.h"
#include "platform/socket_probe.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

// A listener and both ends of one connection. A member stays default-constructed when setup fails,
// so tests check server.is_open() before using the pair.
struct Pair {
  TcpListener listener;
  TcpConnection client;
  TcpConnection server;
};

// Failures are recorded with ADD_FAILURE because ASSERT can only be used in functions returning
// void. The partly filled pair is still returned, and the caller's is_open check stops the test.
Pair connected_pair() {
  Pair pair;
  auto listener = listen_loopback();
  if (!listener) {
    ADD_FAILURE() << listener.error();
    return pair;
  }
  pair.listener = std::move(*listener);
  EXPECT_TRUE(pair.listener.set_nonblocking());
  auto port = pair.listener.local_port();
  // A failed port lookup is turned into std::unexpected, so both branches give the same kind of
  // result and the single check below reports either failure.
  auto client = port ? connect_loopback(*port) : std::unexpected(port.error());
  if (!client) {
    ADD_FAILURE() << client.error();
    return pair;
  }
  pair.client = std::move(*client);
  // If accept_within fails, pair.server stays default and no failure is added here; the caller's
  // is_open assertion catches it.
  if (auto server = test::accept_within(pair.listener)) pair.server = std::move(*server);
  return pair;
}

// find is tested first, so back() is never reached on an empty string. The marker must also not
// start the text. "Connection refused (os error 111)" passes; " (os error 5)" fails because the
// marker is at position 0.
bool looks_like_os_error(const std::string& text) {
  return text.find(" (os error ") != std::string::npos && text.back() == ')' &&
         text.find(" (os error ") > 0;
}

TEST(Net, NonBlockingAcceptTellsThatNothingIsPending) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->set_nonblocking());
  auto port = listener->local_port();
  ASSERT_TRUE(port) << port.error();
  EXPECT_NE(*port, 0);

  // With nothing queued, a non-blocking accept succeeds with an empty optional. The error side is
  // kept for real failures, as AcceptFailureIsAnErrorNotWouldBlock checks.
  auto none = listener->accept();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  auto client = connect_loopback(*port);
  ASSERT_TRUE(client) << client.error();
  auto server = test::accept_within(*listener);
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->is_open());
}

// The sign-in listener must not be reachable from anywhere but this machine's
// 127.0.0.1: not from another loopback address, let alone another host.
TEST(Net, ListenerIsBoundTo127001Only) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(test::bound_ipv4(listener->native()), "127.0.0.1");
  std::uint16_t port = *listener->local_port();
  EXPECT_TRUE(test::connects("127.0.0.1", port));
  EXPECT_FALSE(test::connects("127.0.0.2", port)) << "reachable at another address";
}

TEST(Net, EachListenerGetsItsOwnPort) {
  auto a = listen_loopback();
  auto b = listen_loopback();
  ASSERT_TRUE(a && b);
  // Both listeners are open at the same time, so the system cannot give them the same port.
  EXPECT_NE(*a->local_port(), *b->local_port());
}

TEST(Net, ClosedListenerFreesThePort) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  std::uint16_t port = *listener->local_port();
  listener->close();
  EXPECT_FALSE(listener->is_open());
  // After close nothing listens on the port, so the connect must fail with an OS error rather than
  // succeed.
  auto client = connect_loopback(port);
  ASSERT_FALSE(client);
  EXPECT_TRUE(looks_like_os_error(client.error())) << client.error();
}

TEST(Net, AcceptFailureIsAnErrorNotWouldBlock) {
  // A default-constructed listener holds no socket. Its accept must give an OS error, not the
  // empty optional that means nothing is pending.
  TcpListener closed;
  auto got = closed.accept();
  ASSERT_FALSE(got);
  EXPECT_TRUE(looks_like_os_error(got.error())) << got.error();
}

TEST(Net, DataBothWaysThenEndOfStream) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server.is_open());
  ASSERT_TRUE(pair.server.set_blocking());
  ASSERT_TRUE(pair.server.set_receive_timeout(10s));
  ASSERT_TRUE(pair.client.set_receive_timeout(10s));

  ASSERT_TRUE(test::send_all(pair.client, "ping"));
  // Shutting down the client's sending side ends the stream, so the server's receive_all stops
  // after "ping" instead of waiting for the 10 s timeout.
  ASSERT_TRUE(pair.client.shutdown_send());
  EXPECT_EQ(test::receive_all(pair.server), "ping");  // ends on end of stream

  ASSERT_TRUE(test::send_all(pair.server, "pong"));
  // Closing the server ends the stream in the other direction, which lets the client's receive_all
  // return "pong".
  pair.server.close();
  EXPECT_EQ(test::receive_all(pair.client), "pong");
}

TEST(Net, ReceiveTimeOutIsAnError) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server.is_open());
  ASSERT_TRUE(pair.server.set_blocking());
  ASSERT_TRUE(pair.server.set_receive_timeout(200ms));
  std::array<char, 16> piece;
  auto start = std::chrono::steady_clock::now();
  auto got = pair.server.receive(piece);
  ASSERT_FALSE(got) << "received " << *got;
  EXPECT_TRUE(looks_like_os_error(got.error())) << got.error();
  // The timeout was 200 ms; the lower bound of 150 ms leaves room for coarse timers while still
  // showing that the receive waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(Net, BlockingReceiveWaitsForData) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server.is_open());
  ASSERT_TRUE(pair.server.set_blocking());
  ASSERT_TRUE(pair.server.set_receive_timeout(10s));
  // The sender sleeps 100 ms so the receive is already waiting when the data comes. The thread is
  // joined before the assertions, because an early return would destroy a joinable std::thread,
  // which calls std::terminate.
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    test::send_all(pair.client, "late");
  });
  std::array<char, 16> piece;
  auto got = pair.server.receive(piece);
  late.join();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(std::string_view(piece.data(), *got), "late");
}

TEST(Net, SendToAClosedPeerFailsWithoutKillingTheProcess) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server.is_open());
  pair.server.close();
  std::string block(65536, 'x');
  bool failed = false;
  // Sends can succeed while the data still fits in buffers, so up to 200 blocks of 64 KiB (about
  // 12.5 MiB) are tried, with 1 ms pauses, until one fails. Reaching the final check shows the
  // process was not ended by the failed send.
  for (int i = 0; i < 200 && !failed; ++i) {
    auto sent = pair.client.send(block);
    if (!sent) {
      failed = true;
      // The failure must not be flagged as interrupted, and its text must carry the OS error.
      EXPECT_FALSE(sent.error().interrupted);
      EXPECT_TRUE(looks_like_os_error(sent.error().text)) << sent.error().text;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace zv::platform
