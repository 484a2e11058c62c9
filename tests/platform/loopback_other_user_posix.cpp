// Loopback connections of another user of the machine (uid 65534, a forked
// child that drops to it) and of peers that no longer hold their socket: the
// owner that the kernel names, the endpoint that serves only the user's own
// connections, and a sign-in that such connections can neither complete nor
// hold up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "other_user_posix.h"
#include "platform/loopback_peer.h"
#include "platform/net.h"
#include "platform/net_posix.h"
#include "services/auth_endpoint.h"
#include "services/auth_request.h"
#include "sign_in_fixture.h"

namespace zv {
namespace {

using test::open_listener;

using namespace std::chrono_literals;
using platform::loopback_owner::Source;

const std::string kState = "7f3a9c0e12b45d68a0c1e2f3b4d5e6f7";

std::string sign_in_post(const std::string& token) {
  const std::string body = "state=" + kState + "&access_token=" + token;
  return "POST /zv-auth HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// A one-way signal between the test and a forked child: one byte through a
// pipe, or its end of file when the writer goes.
class Signal {
 public:
  Signal() {
    if (pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  }
  ~Signal() {
    close_reading();
    close_writing();
  }
  void give() {
    char byte = 1;
    (void)!write(fds_[1], &byte, 1);
  }
  // True on a byte, false on end of file.
  bool wait() {
    char byte;
    return read(fds_[0], &byte, 1) == 1;
  }
  void close_reading() { close_end(0); }
  void close_writing() { close_end(1); }

 private:
  void close_end(int which) {
    if (fds_[which] != -1) ::close(fds_[which]);
    fds_[which] = -1;
  }
  int fds_[2] = {-1, -1};
};

// The other user connects to `port`, sends `bytes`, tells that it has done so
// and keeps the connection until the test closes `release`. Its exit code: 0
// when nothing came back before the connection closed or was released, 1
// when a reply came, 2 when it could not connect.
std::function<int()> hold_connection(std::uint16_t port, std::string bytes, Signal& ready,
                                     Signal& release) {
  return [port, bytes = std::move(bytes), &ready, &release] {
    ready.close_reading();
    release.close_writing();
    auto connection = platform::connect_loopback(port);
    if (!connection) return 2;
    if (!bytes.empty() && !test::send_all(*connection, bytes)) return 1;
    ready.give();
    (void)release.wait();
    if (!connection->set_receive_timeout(1ms)) return 1;
    std::array<char, 256> piece;
    auto got = connection->receive(piece);
    return got && *got > 0 ? 1 : 0;
  };
}

// A connection from an IPv6 socket to the v4-mapped loopback address, which
// the kernel lists in its IPv6 table.
std::optional<platform::TcpConnection> connect_dual_stack(std::uint16_t port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  platform::TcpConnection connection(fd);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  if (inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  return connection;
}

const Source kSources[] = {Source::sock_diag, Source::proc_net};

std::string name_of(Source source) {
  return source == Source::sock_diag ? "socket diagnostics" : "/proc/net tables";
}

TEST(LoopbackOwner, OwnConnectionsFromBothKindsOfSocket) {
  platform::TcpListener listener = open_listener();
  const std::uint16_t port = *listener.local_port();
  auto v4 = platform::connect_loopback(port);
  ASSERT_TRUE(v4) << v4.error();
  auto from_v4 = test::accept_within(listener);
  auto v6 = connect_dual_stack(port);
  ASSERT_TRUE(v6) << "no dual-stack connection";
  auto from_v6 = test::accept_within(listener);
  ASSERT_TRUE(from_v4 && from_v6);
  for (Source source : kSources) {
    for (const platform::TcpConnection* connection : {&*from_v4, &*from_v6}) {
      const std::string what = name_of(source) + (connection == &*from_v4 ? ", IPv4" : ", IPv6");
      auto uid = platform::loopback_owner::peer_uid(connection->native(), source);
      ASSERT_TRUE(uid) << what << ": " << uid.error();
      EXPECT_EQ(*uid, std::optional<uid_t>(geteuid())) << what;
    }
  }
  EXPECT_EQ(from_v4->peer_owner(), platform::PeerOwner::own_user);
  EXPECT_EQ(from_v6->peer_owner(), platform::PeerOwner::own_user);
  EXPECT_EQ(v4->peer_owner(), platform::PeerOwner::own_user) << "the client's side";
}

// A peer that has closed its socket holds none: the kernel keeps the
// connection's remains under no process (and lists uid 0 for some).
TEST(LoopbackOwner, PeerThatLetGoHasNoOwner) {
  platform::TcpListener listener = open_listener();
  auto client = platform::connect_loopback(*listener.local_port());
  ASSERT_TRUE(client) << client.error();
  auto server = test::accept_within(listener);
  ASSERT_TRUE(server);
  client->close();
  for (Source source : kSources) {
    auto uid = platform::loopback_owner::peer_uid(server->native(), source);
    ASSERT_TRUE(uid) << name_of(source) << ": " << uid.error();
    EXPECT_EQ(*uid, std::nullopt) << name_of(source);
  }
  EXPECT_FALSE(server->peer_owner().has_value());
}

TEST(LoopbackOwner, ConnectionOfAnotherUser) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  platform::TcpListener listener = open_listener();
  Signal ready, release;
  test::OtherUserChild child(hold_connection(*listener.local_port(), "", ready, release));
  ready.close_writing();
  release.close_reading();
  ASSERT_TRUE(ready.wait()) << "the other user did not connect";
  auto server = test::accept_within(listener);
  ASSERT_TRUE(server);
  for (Source source : kSources) {
    auto uid = platform::loopback_owner::peer_uid(server->native(), source);
    ASSERT_TRUE(uid) << name_of(source) << ": " << uid.error();
    EXPECT_EQ(*uid, std::optional<uid_t>(test::kOtherUid)) << name_of(source);
  }
  EXPECT_EQ(server->peer_owner(), platform::PeerOwner::other_user);
  release.close_writing();
  EXPECT_EQ(child.wait(), 0);
}

// Whatever another user sends, the endpoint does not read it: a post with the
// right state is closed without a reply and gives no token.
TEST(AuthEndpointOwner, AnotherUsersPostIsClosedUnread) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  platform::TcpListener listener = open_listener();
  Signal ready, release;
  test::OtherUserChild child(
      hold_connection(*listener.local_port(), sign_in_post("ATTACKER-TOKEN"), ready, release));
  ready.close_writing();
  release.close_reading();
  ASSERT_TRUE(ready.wait()) << "the other user did not connect";
  auto connection = test::accept_within(listener);
  ASSERT_TRUE(connection);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(services::handle_auth_request(std::move(*connection), kState), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "waited on the other user";
  release.close_writing();
  EXPECT_EQ(child.wait(), 0) << "the other user got a reply";
}

// The post of a peer that has already closed its socket cannot be told from
// another user's: it is not served.
TEST(AuthEndpointOwner, PostOfAPeerThatLetGoIsNotServed) {
  platform::TcpListener listener = open_listener();
  auto client = platform::connect_loopback(*listener.local_port());
  ASSERT_TRUE(client) << client.error();
  ASSERT_TRUE(test::send_all(*client, sign_in_post("tok")));
  client->close();
  auto connection = test::accept_within(listener);
  ASSERT_TRUE(connection);
  EXPECT_EQ(services::handle_auth_request(std::move(*connection), kState), std::nullopt);
}

using services::sign_in_test::Attempt;
using services::sign_in_test::PageAddress;
using services::sign_in_test::SignIn;

// The page address is readable by every user in the browser's command line;
// another user's post with the right state and a token of theirs is closed
// unanswered, and the user's own post then completes the sign-in.
TEST_F(SignIn, ForgedPostOfAnotherUserIsRefused) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  Attempt attempt("https://zenvora.example/", options());
  PageAddress page = parse(app_addresses(1).at(0));

  const int forged = test::run_as_other_user([&] {
    auto connection = platform::connect_loopback(page.port);
    if (!connection) return 2;
    if (!connection->set_receive_timeout(30s)) return 2;
    test::send_all(*connection, form_request(page.port, page.state, "ATTACKER-TOKEN"));
    return test::receive_all(*connection).empty() ? 0 : 1;
  });
  EXPECT_EQ(forged, 0) << "the other user's post was answered";

  std::string reply = post(page.port, page.state, "own-token");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
  services::sign_in_test::Result result = attempt.finish();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "own-token");
}

// Idle connections of another user take no turn: each is closed unread as it
// is accepted, and the real post behind them is answered at once (one idle
// connection served in turn would alone hold it for 5 seconds).
TEST_F(SignIn, IdleConnectionsOfAnotherUserDoNotHoldThePost) {
  if (auto reason = test::other_user_unavailable()) GTEST_SKIP() << *reason;
  Attempt attempt("https://zenvora.example/", options());
  PageAddress page = parse(app_addresses(1).at(0));

  Signal ready;
  test::OtherUserChild idle([&, port = page.port] {
    ready.close_reading();
    std::vector<platform::TcpConnection> connections;
    for (int i = 0; i < 16; ++i) {
      auto connection = platform::connect_loopback(port);
      if (!connection) return 2;
      connections.push_back(std::move(*connection));
    }
    ready.give();
    // Each is closed from the other side without a byte.
    std::array<char, 256> piece;
    for (platform::TcpConnection& connection : connections) {
      if (!connection.set_receive_timeout(30s)) return 2;
      auto got = connection.receive(piece);
      if (got && *got > 0) return 1;
    }
    return 0;
  });
  ready.close_writing();
  ASSERT_TRUE(ready.wait()) << "the other user did not connect";

  const auto start = std::chrono::steady_clock::now();
  std::string reply = post(page.port, page.state, "own-token");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the post waited behind them";
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
  services::sign_in_test::Result result = attempt.finish();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "own-token");
  EXPECT_EQ(idle.wait(), 0);
}

}  // namespace
}  // namespace zv
