/*
 * Tests handle_auth_request over real loopback connections. A client thread sends a prepared
 * request while the test's thread accepts the connection and lets the endpoint serve it; the
 * returned token and the bytes the client received are then checked against the expected outcome.
 * An outcome is accepted (the token and the positive reply), refused (no token and the negative
 * reply) or dropped (no token and no bytes). Further tests show that one listener serves queued
 * connections in turn after a refusal, and that the endpoint's time limit ends silent and
 * trickling peers.
 */
#include "services/auth_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_peer.h"
#include "services/auth_request.h"

namespace zv::services {
namespace {

using test::open_listener;

using namespace std::chrono_literals;

const std::string kState = "7f3a9c0e12b45d68a0c1e2f3b4d5e6f7";

// keep_open leaves the client's sending side open, so the endpoint has to decide from the bytes
// alone; close_sending shuts it, so the endpoint sees the end of input right after the request.
enum class Then { keep_open, close_sending };
enum class Outcome { accepted, refused, dropped };

struct Exchange {
  std::optional<std::string> token;
  std::string response;  // everything the client received
};

// One client sends `request` over a real loopback connection; the endpoint
// serves it.
Exchange serve_one(platform::TcpListener& listener, const std::string& request,
                   Then then = Then::keep_open) {
  std::uint16_t port = *listener.local_port();
  Exchange exchange;
  // The client needs a thread of its own because both sides block: the endpoint while it reads the
  // request, and the client in receive_all while it waits for the reply.
  std::thread client([&] {
    auto connection = platform::connect_loopback(port);
    // ASSERT_TRUE inside the lambda only returns from the lambda; the failure is recorded, and
    // response stays empty.
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->set_receive_timeout(30s));
    test::send_all(*connection, request);  // may stop early once the endpoint has closed
    if (then == Then::close_sending) (void)connection->shutdown_send();
    exchange.response = test::receive_all(*connection);
  });
  // When accept_within returns nothing, token stays empty and the case fails through its expected
  // outcome.
  if (auto connection = test::accept_within(listener)) {
    exchange.token = handle_auth_request(std::move(*connection), kState);
  }
  // The client thread writes exchange by reference, so it must end before exchange is returned.
  client.join();
  return exchange;
}

// The Content-Length line is computed from the body unless length_line replaces it, which lets
// cases send wrong, odd or repeated length headers. For "state=" + kState + "&access_token=tok", 6
// + 32 + 17 bytes, the computed line is "Content-Length: 55".
std::string post(std::string_view body, std::string_view length_line = "") {
  std::string request =
      "POST /zv-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\n";
  request += length_line.empty() ? "Content-Length: " + std::to_string(body.size())
                                 : std::string(length_line);
  request += "\r\n\r\n";
  request += body;
  return request;
}

// Unlike post, it takes the caller's request line and sends no Host or Content-Type header, so
// that only the method or the path changes.
std::string with_method_line(std::string_view line, std::string_view body) {
  return std::string(line) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

void expect_outcome(const Exchange& exchange, Outcome outcome,
                    const std::optional<std::string>& token, const std::string& what) {
  switch (outcome) {
    case Outcome::accepted:
      // Only the accepted outcome reads the expected token; the other outcomes always expect none.
      EXPECT_EQ(exchange.token, token) << what;
      EXPECT_EQ(exchange.response, auth_reply(true)) << what;
      break;
    case Outcome::refused:
      EXPECT_EQ(exchange.token, std::nullopt) << what;
      EXPECT_EQ(exchange.response, auth_reply(false)) << what;
      break;
    case Outcome::dropped:
      EXPECT_EQ(exchange.token, std::nullopt) << what;
      // Dropped means the endpoint closed the connection without writing a byte.
      EXPECT_EQ(exchange.response, "") << what;
      break;
  }
}

TEST(AuthEndpoint, RequestsOverLoopback) {
  // good is 55 bytes long, the number the cases below write by hand into their length lines.
  const std::string good = "state=" + kState + "&access_token=tok";
  std::string upper = kState;
  // upper differs from kState only in letter case, and the case expects a refusal.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // 100000 bytes: more than the 65536 bytes one case names, and enough to push the state past the
  // reading limit in another.
  const std::string padding(100000, 'x');

  struct Case {
    std::string what;
    std::string request;
    Then then;
    Outcome outcome;
    std::optional<std::string> token;
  };
  // Some cases rest on exact numbers. "a later usable length" sends -55 and then 55, and the
  // endpoint uses 55. "short body, peer closes" claims 500 bytes, sends 55, and is accepted once
  // the peer closes. "bytes beyond the length" adds fields after byte 55 that must be ignored.
  // "length beyond 64 bits" sends 18446744073709551615 and is accepted on the 55 bytes that arrive
  // before the peer closes.
  const Case cases[] = {
      {"accepted", post(good), Then::keep_open, Outcome::accepted, "tok"},
      {"other field order, further fields", post("a=1&access_token=tok&b=&state=" + kState + "&c"),
       Then::keep_open, Outcome::accepted, "tok"},
      {"header name in mixed case", post(good, "cOnTeNt-LeNgTh: 55"), Then::keep_open,
       Outcome::accepted, "tok"},
      {"blank before the colon",
       post(good, "Content-Length : 55"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"plus and blanks in the length", post(good, "Content-Length:   +55  "), Then::keep_open,
       Outcome::accepted, "tok"},
      {"negative length", post(good, "Content-Length: -55"), Then::keep_open, Outcome::refused, {}},
      {"digits with a blank",
       post(good, "Content-Length: 5 5"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"a later usable length", post(good, "Content-Length: -55\r\nContent-Length: 55"),
       Then::keep_open, Outcome::accepted, "tok"},
      {"no length", post(good, "X-Length: 55"), Then::keep_open, Outcome::refused, {}},
      {"bare line feeds, peer closes",
       "POST /zv-auth HTTP/1.1\nContent-Length: 55\n\n" + good,
       Then::close_sending,
       Outcome::dropped,
       {}},
      {"bare line feeds past 65536 bytes",
       "POST /zv-auth HTTP/1.1\nX: " + padding + "\n\n" + good,
       Then::keep_open,
       Outcome::dropped,
       {}},
      {"short body, peer closes", post(good, "Content-Length: 500"), Then::close_sending,
       Outcome::accepted, "tok"},
      {"header only, peer closes",
       "POST /zv-auth HTTP/1.1\r\nContent-Length: 5",
       Then::close_sending,
       Outcome::dropped,
       {}},
      {"bytes beyond the length",
       post(good + "&state=other&access_token=late", "Content-Length: 55"), Then::keep_open,
       Outcome::accepted, "tok"},
      {"100000 bytes, fields in front", post(good + "&pad=" + padding, "Content-Length: 100000"),
       Then::keep_open, Outcome::accepted, "tok"},
      {"100000 bytes, state past the reading limit",
       post("access_token=tok&pad=" + padding + "&state=" + kState, "Content-Length: 100000"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"length beyond 64 bits with the body start, peer closes",
       post(good, "Content-Length: 18446744073709551615"), Then::close_sending, Outcome::accepted,
       "tok"},
      {"GET",
       with_method_line("GET /zv-auth HTTP/1.1", good),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"lower-case method",
       with_method_line("post /zv-auth HTTP/1.1", good),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"query string",
       with_method_line("POST /zv-auth?x=1 HTTP/1.1", good),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"slash after the path",
       with_method_line("POST /zv-auth/ HTTP/1.1", good),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"state twice, right one last", post("state=wrong&access_token=tok&state=" + kState),
       Then::keep_open, Outcome::accepted, "tok"},
      {"state twice, wrong one last",
       post(good + "&state=wrong"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"empty token", post("state=" + kState + "&access_token="), Then::keep_open,
       Outcome::accepted, ""},
      {"no token field", post("state=" + kState), Then::keep_open, Outcome::refused, {}},
      {"upper-case state",
       post("state=" + upper + "&access_token=tok"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"state one character short",
       post("state=" + kState.substr(0, 31) + "&access_token=tok"),
       Then::keep_open,
       Outcome::refused,
       {}},
      {"escaped underscore in the name", post("state=" + kState + "&access%5Ftoken=tok"),
       Then::keep_open, Outcome::accepted, "tok"},
      {"plus and escaped plus in the token", post("state=" + kState + "&access_token=a+b%2Bc"),
       Then::keep_open, Outcome::accepted, "a b+c"},
  };
  // One listener serves every case in turn, so each case also shows that the one before it left
  // the listener usable.
  platform::TcpListener listener = open_listener();
  for (const Case& c : cases) {
    expect_outcome(serve_one(listener, c.request, c.then), c.outcome, c.token, c.what);
  }
}

TEST(AuthEndpoint, RefusalThenSignInOnTheSameListener) {
  platform::TcpListener listener = open_listener();
  // A refused connection must not end the listener: the next post on the same listener is
  // accepted.
  expect_outcome(serve_one(listener, post("state=wrong&access_token=tok")), Outcome::refused, {},
                 "first");
  expect_outcome(serve_one(listener, post("state=" + kState + "&access_token=tok")),
                 Outcome::accepted, "tok", "second");
}

// Connections wait in the backlog while one is served.
TEST(AuthEndpoint, QueuedConnectionsAreServedInTurn) {
  platform::TcpListener listener = open_listener();
  std::uint16_t port = *listener.local_port();
  // Connected one after the other, so the backlog holds them in this order;
  // each request is small enough to wait in the socket's buffer.
  std::vector<platform::TcpConnection> clients;
  // Every client sends its whole request before any is accepted; only the third carries the right
  // state, with token t2.
  for (int i = 0; i < 3; ++i) {
    auto connection = platform::connect_loopback(port);
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->set_receive_timeout(30s));
    std::string state = i == 2 ? kState : "wrong";
    test::send_all(*connection, post("state=" + state + "&access_token=t" + std::to_string(i)));
    clients.push_back(std::move(*connection));
  }
  std::optional<std::string> token;
  // The loop stops at the first token, so the third connection is the last one served and all
  // three get replies.
  for (int served = 0; served < 3 && !token; ++served) {
    auto connection = test::accept_within(listener);
    ASSERT_TRUE(connection);
    token = handle_auth_request(std::move(*connection), kState);
  }
  EXPECT_EQ(token, "t2");
  // The replies are read only after all three were served; each one waits in its client's receive
  // buffer until then.
  EXPECT_EQ(test::receive_all(clients[0]), auth_reply(false));
  EXPECT_EQ(test::receive_all(clients[1]), auth_reply(false));
  EXPECT_EQ(test::receive_all(clients[2]), auth_reply(true));
}

// A peer that goes silent and keeps the connection open is dropped once the
// connection's 5 seconds have passed: also when it sent part of a header at
// about 4 s, as the read after that waits only for what is left.
TEST(AuthEndpoint, SilentPeerIsDroppedWhenItsFiveSecondsEnd) {
  struct Case {
    const char* what;
    std::string at_once;
    std::string at_four_seconds;
  };
  // The first case sends 55 of the 500 bytes it announced and then nothing; the second sends
  // nothing at first and part of a header at 4 s.
  const Case cases[] = {
      {"header and a short body at once",
       post("state=" + kState + "&access_token=tok", "Content-Length: 500"), ""},
      {"part of a header at 4 s", "", "POST /zv-auth HTTP/1.1\r\nContent-Le"},
  };
  for (const Case& c : cases) {
    platform::TcpListener listener = open_listener();
    std::promise<std::chrono::steady_clock::time_point> served_from;
    auto served = served_from.get_future();
    std::string received;
    std::thread client([&, port = *listener.local_port()] {
      auto connection = platform::connect_loopback(port);
      ASSERT_TRUE(connection) << connection.error();
      ASSERT_TRUE(connection->set_receive_timeout(30s));
      ASSERT_TRUE(test::send_all(*connection, c.at_once));
      // The client waits for the moment serving starts, so its 4 s count from the same start as
      // took below.
      std::this_thread::sleep_until(served.get() + 4s);
      ASSERT_TRUE(test::send_all(*connection, c.at_four_seconds));
      received = test::receive_all(*connection);
    });
    auto connection = test::accept_within(listener);
    const auto start = std::chrono::steady_clock::now();
    // start is taken right after the accept and passed to the client, so both sides measure from
    // when handle_auth_request begins.
    served_from.set_value(start);
    std::optional<std::string> token;
    if (connection) token = handle_auth_request(std::move(*connection), kState);
    const auto took = std::chrono::steady_clock::now() - start;
    client.join();
    EXPECT_EQ(token, std::nullopt) << c.what;
    EXPECT_EQ(received, "") << c.what;
    // Between 4.5 s and 7 s: the endpoint waited past the late bytes at 4 s until its 5 seconds
    // ended, but did not start a fresh 5 seconds from them, which would end near 9 s.
    EXPECT_GE(took, 4500ms) << c.what;
    EXPECT_LT(took, 7s) << c.what;
  }
}

// The time limit is for the whole request: a peer that sends a byte every
// second, never letting a single read wait long, is dropped all the same,
// and the sign-in posted behind it is served.
TEST(AuthEndpoint, TricklingPeerIsDroppedAndThePostBehindItServed) {
  platform::TcpListener listener = open_listener();
  std::uint16_t port = *listener.local_port();
  auto slow = platform::connect_loopback(port);
  ASSERT_TRUE(slow) << slow.error();
  bool cut_short = false;
  std::thread trickler([&] {
    // The header is 37 bytes, so at one byte a second a full trickle would take about 37 s; the
    // check below reads a true result as the trickle being stopped before its end.
    cut_short = test::trickle(*slow, "POST /zv-auth HTTP/1.1\r\nX: 0123456789", 1s);
    (void)slow->shutdown_send();
  });
  auto first = test::accept_within(listener);
  ASSERT_TRUE(first);

  // The sign-in connects while the slow peer is still being served, so it waits in the backlog
  // with its request in the socket buffer.
  auto sign_in = platform::connect_loopback(port);
  ASSERT_TRUE(sign_in) << sign_in.error();
  ASSERT_TRUE(sign_in->set_receive_timeout(60s));
  ASSERT_TRUE(test::send_all(*sign_in, post("state=" + kState + "&access_token=tok")));

  // Serving the slow peer gives no token once the whole-request limit has passed; only then is the
  // queued sign-in accepted and served.
  EXPECT_EQ(handle_auth_request(std::move(*first), kState), std::nullopt);
  trickler.join();
  EXPECT_TRUE(cut_short) << "the slow peer was read to its end";

  auto second = test::accept_within(listener);
  ASSERT_TRUE(second);
  EXPECT_EQ(handle_auth_request(std::move(*second), kState), "tok");
  EXPECT_EQ(test::receive_all(*sign_in), auth_reply(true));
}

}  // namespace
}  // namespace zv::services
