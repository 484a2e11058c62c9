// Another process of the session must not be able to bind the sign-in
// listener's address and port and receive the browser's post.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/net.h"

namespace zv::platform {
namespace {

TEST(NetExclusive, NoOtherSocketCanBindTheListenersAddress) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  std::uint16_t port = *listener->local_port();

  BOOL exclusive = FALSE;
  int length = sizeof exclusive;
  ASSERT_EQ(getsockopt(static_cast<SOCKET>(listener->native()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<char*>(&exclusive), &length),
            0);
  EXPECT_TRUE(exclusive);

  SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(other, INVALID_SOCKET);
  BOOL reuse = TRUE;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << "a second socket took the listener's address";
  closesocket(other);
}

}  // namespace
}  // namespace zv::platform
