// Raw socket questions that the loopback API does not answer, for tests of
// where the sign-in listener listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net.h"

namespace zv::test {

// The IPv4 address that `socket` is bound to, dotted ("127.0.0.1").
std::optional<std::string> bound_ipv4(platform::NativeSocket socket);

// Whether a TCP connection to `ipv4`:`port` is accepted.
bool connects(const std::string& ipv4, std::uint16_t port);

}  // namespace zv::test
