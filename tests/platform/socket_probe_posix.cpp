/*
 * POSIX socket probes: bound_ipv4 asks the kernel for a socket's local address, and connects opens
 * a throwaway TCP socket and tries a blocking connect.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_probe.h"

namespace zv::test {

std::optional<std::string> bound_ipv4(platform::NativeSocket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // A socket bound to anything but IPv4, such as IPv6, yields nullopt instead of a misread
  // sockaddr_in.
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return std::nullopt;
  }
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

bool connects(const std::string& ipv4, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // An unparsable address fails before connect is tried; the socket is closed on either path.
  bool ok = inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) == 1 &&
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace zv::test
