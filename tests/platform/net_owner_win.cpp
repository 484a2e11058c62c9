// Who owns the other end of a loopback connection, as the windows TCP table
// and the process's token tell.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/files.h"
#include "platform/loopback_peer.h"
#include "platform/net.h"
#include "platform/net_win.h"
#include "services/auth_endpoint.h"
#include "test_support.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows names the owner of both ends. Wine names the owners of some rows
// only (not of a socket that its server holds, such as an accepted one), so
// there an end whose peer goes unnamed is not recorded; never another user.
TEST(NetOwnerWin, OwnConnectionIsOwnUser) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->set_nonblocking());
  auto client = connect_loopback(*listener->local_port());
  ASSERT_TRUE(client) << client.error();
  auto server = test::accept_within(*listener);
  ASSERT_TRUE(server);
  for (const TcpConnection* end : {&*server, &*client}) {
    const char* what = end == &*server ? "accepted end" : "connecting end";
    auto owner = end->peer_owner();
    ASSERT_TRUE(owner) << what << ": " << owner.error();
    if (under_wine() && *owner == PeerOwner::not_recorded) continue;
    EXPECT_EQ(*owner, PeerOwner::own_user) << what;
  }
}

std::string holder_program() {
  std::string path = ZV_FILE_HOLDER_PATH;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

TEST(NetOwnerWin, ProcessOfTheUser) {
  auto own = process_of_own_user(GetCurrentProcessId());
  ASSERT_TRUE(own) << own.error();
  EXPECT_TRUE(*own);

  // Another process of the user, running.
  test::ScratchDir dir;
  const std::string file = dir.file("held.txt");
  ASSERT_TRUE(write_file(file, "x"));
  const std::string ready = dir.file("held.ready");
  auto child = test::ChildProcess::start(holder_program(), {file, ready});
  ASSERT_TRUE(child) << child.error();
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!is_regular_file(ready) && child->running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(is_regular_file(ready)) << "the holder did not start";
  auto other = process_of_own_user(child->pid());
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(*other);

  // Process ids are multiples of four: this one names no process.
  auto none = process_of_own_user(0xfffffff1u);
  EXPECT_FALSE(none.has_value());
}

// A program outside Wine, as the host's browser is when the page address
// reaches it through Wine's own opener: Wine names no process for its
// socket, and the endpoint serves it, the user's post and all.
TEST(NetOwnerWin, PostOfAProgramOutsideWineIsServed) {
  if (!under_wine()) GTEST_SKIP() << "only Wine runs programs of the host";
  const std::string curl = "Z:\\usr\\bin\\curl";
  if (!is_regular_file(curl)) GTEST_SKIP() << "no curl on the host";
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->set_nonblocking());
  const std::string state = "7f3a9c0e12b45d68a0c1e2f3b4d5e6f7";
  const std::string address =
      "http://127.0.0.1:" + std::to_string(*listener->local_port()) + "/zv-auth";
  auto child =
      test::ChildProcess::start(curl, {"-s", "-o", "/dev/null", "--max-time", "30", "--data",
                                       "state=" + state + "&access_token=from-the-host", address});
  ASSERT_TRUE(child) << child.error();
  auto server = test::accept_within(*listener, 30s);
  ASSERT_TRUE(server);
  auto owner = server->peer_owner();
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(*owner, PeerOwner::not_recorded);
  EXPECT_EQ(services::handle_auth_request(std::move(*server), state), "from-the-host");
}

}  // namespace
}  // namespace zv::platform
