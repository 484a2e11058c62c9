/*
 * Winsock socket probes with the same behaviour as the POSIX ones: bound_ipv4 reads a socket's
 * local IPv4 address as dotted text, and connects reports whether a TCP connect succeeds.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <windows.h>

#include "platform/socket_probe.h"

namespace zv::test {

std::optional<std::string> bound_ipv4(platform::NativeSocket socket) {
  sockaddr_in address{};
  int length = sizeof address;
  // Winsock's getsockname takes an int length, where POSIX takes socklen_t.
  if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) !=
          0 ||
      address.sin_family != AF_INET) {
    return std::nullopt;
  }
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

bool connects(const std::string& ipv4, std::uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // An unparsable address fails before connect is tried.
  bool ok = inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) == 1 &&
            connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // A Winsock handle is released with closesocket, not close.
  closesocket(s);
  return ok;
}

}  // namespace zv::test
