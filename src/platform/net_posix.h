// Host side of net.h, open to tests: the two places where the kernel tells
// who owns the socket at the other end of a loopback connection.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>

#include "platform/net.h"

namespace zv::platform::loopback_owner {

enum class Source {
  sock_diag,  // the socket diagnostics of netlink, one exact lookup
  proc_net,   // the tables /proc/net/tcp and /proc/net/tcp6
};

// The uid of the socket at the other end of `connection` (a connected
// loopback TCP socket of this process), found by the peer's address and port
// in `source`. No value when the kernel lists no socket there that a process
// still holds; an error when `source` cannot be asked.
std::expected<std::optional<uid_t>, std::string> peer_uid(NativeSocket connection, Source source);

}  // namespace zv::platform::loopback_owner
