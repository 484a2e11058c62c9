// The sign-in loopback endpoint: serves one accepted connection of the
// sign-in listener. It reads the request by the rules of auth_request.h,
// answers every request that it reads completely, and closes the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace zv::services {

// Serves `connection` (owned and always closed on return) for the attempt
// whose state is `state`. Returns the access token when the request carried
// an accepted sign-in, also when the reply could not be sent; otherwise no
// value. Never reports an error. Blocks for up to 5 seconds per read. The
// token is neither logged nor kept.
std::optional<std::string> handle_auth_request(platform::TcpConnection connection,
                                               std::string_view state);

}  // namespace zv::services
