// Sockets must not leak into programs that the process starts (the browser
// of a sign-in would otherwise keep the port open after the attempt).
#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/loopback_peer.h"
#include "platform/net.h"

namespace zv::platform {
namespace {

bool closes_on_exec(NativeSocket handle) {
  int flags = fcntl(static_cast<int>(handle), F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

TEST(NetInherit, SocketsAreNotInherited) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->set_nonblocking());
  auto client = connect_loopback(*listener->local_port());
  ASSERT_TRUE(client) << client.error();
  auto server = test::accept_within(*listener);
  ASSERT_TRUE(server);
  EXPECT_TRUE(closes_on_exec(listener->native()));
  EXPECT_TRUE(closes_on_exec(client->native()));
  EXPECT_TRUE(closes_on_exec(server->native()));
}

}  // namespace
}  // namespace zv::platform
