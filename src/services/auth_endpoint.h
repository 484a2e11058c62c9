// The sign-in loopback endpoint: serves one accepted connection of the
// sign-in listener. It reads the request by the rules of auth_request.h,
// answers every request that it reads completely, and closes the connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace zv::services {

// The time that one connection may take to deliver its whole request.
inline constexpr std::chrono::milliseconds kAuthRequestBudget{5000};

// Serves `connection` (owned and always closed on return) for the attempt
// whose state is `state`. Returns the access token when the request carried
// an accepted sign-in, also when the reply could not be sent; otherwise no
// value. Never reports an error. A connection whose other end is not the
// user's own, or whose owner cannot be found, is closed at once, before
// anything is read or the budget starts. The whole request must arrive within
// `budget`, however the peer spreads its bytes; a peer that is slower is
// dropped without a reply. The token is neither logged nor kept.
std::optional<std::string> handle_auth_request(
    platform::TcpConnection connection, std::string_view state,
    std::chrono::milliseconds budget = kAuthRequestBudget);

}  // namespace zv::services
