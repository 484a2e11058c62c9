// Sockets must not leak into programs that the process starts (the browser
// of a sign-in would otherwise keep the port open after the attempt).
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include "platform/loopback_peer.h"
#include "platform/net.h"

namespace zv::platform {
namespace {

bool inheritable(NativeSocket handle) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(NetInherit, SocketsAreNotInherited) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->set_nonblocking());
  auto client = connect_loopback(*listener->local_port());
  ASSERT_TRUE(client) << client.error();
  auto server = test::accept_within(*listener);
  ASSERT_TRUE(server);
  EXPECT_FALSE(inheritable(listener->native()));
  EXPECT_FALSE(inheritable(client->native()));
  EXPECT_FALSE(inheritable(server->native()));
}

}  // namespace
}  // namespace zv::platform
