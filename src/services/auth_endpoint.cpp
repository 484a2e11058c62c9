#include "services/auth_endpoint.h"

#include <chrono>
#include <utility>

#include "platform/time.h"
#include "services/auth_request.h"

namespace zv::services {
namespace {

// Writes the whole reply; a write cut short by a signal is repeated, any
// other failure or a write of nothing ends the sending without a word.
void send_reply(platform::TcpConnection& connection, std::string_view reply) {
  while (!reply.empty()) {
    auto sent = connection.send(reply.substr(0, kAuthSendPiece));
    if (!sent) {
      if (sent.error().interrupted) continue;
      return;
    }
    if (*sent == 0) return;
    reply.remove_prefix(*sent);
  }
}

}  // namespace

std::optional<std::string> handle_auth_request(platform::TcpConnection connection,
                                               std::string_view state,
                                               std::chrono::milliseconds budget) {
  using std::chrono::milliseconds;
  // The page address is no secret from other users of the machine (a
  // browser's command line is theirs to read), so only the user's own
  // connections are served; another's is closed unread, before its budget
  // starts. Where the system keeps no record of a peer's owner (as under
  // Wine), that peer cannot be told apart and is served.
  auto owner = connection.peer_owner();
  if (!owner || *owner == platform::PeerOwner::other_user) return std::nullopt;
  const auto deadline = platform::monotonic_now() + budget;
  if (!connection.set_blocking() || !connection.set_receive_timeout(budget)) {
    return std::nullopt;
  }
  // Each read may wait only for what is left of the budget, so a peer that
  // trickles a byte now and then cannot hold the attempt.
  auto request = read_auth_request([&](std::span<char> piece) -> std::optional<std::size_t> {
    auto left = std::chrono::ceil<milliseconds>(deadline - platform::monotonic_now());
    if (left <= milliseconds(0) || !connection.set_receive_timeout(left)) return std::nullopt;
    auto got = connection.receive(piece);
    if (!got) return std::nullopt;
    return *got;
  });
  if (!request) return std::nullopt;

  std::optional<std::string> token = decide_auth_request(*request, state);
  send_reply(connection, auth_reply(token.has_value()));
  connection.close();
  return token;
}

}  // namespace zv::services
