// Sign-in attempts whose sockets fail for real: the process runs out of
// descriptors when the listener is opened, or when a connection is accepted.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "sign_in_fixture.h"

namespace zv::services {
namespace {

using namespace std::chrono_literals;
using namespace sign_in_test;

// While it lives, the process cannot make a descriptor: its limit is lowered
// to the lowest free one, so every lower one is in use. Keep the work done
// meanwhile to the call under test: even the sanitizers' checks of an
// object's type need a descriptor.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(lowest, 0);
    close(lowest);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~NoFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(SignIn, ListenerThatCannotBeOpened) {
  const SignInOptions o = options();
  Result result;
  {
    NoFreeDescriptor none;
    result = run_google_sign_in("https://zenvora.example/", o);
  }
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error(), "Giriş başlatılamadı: " + platform::errno_text(EMFILE));
  EXPECT_TRUE(calls_->now().empty()) << "nothing more was done";
}

// A connection waits, and taking it fails: the attempt ends, with its port.
TEST_F(SignIn, AcceptThatFails) {
  SignInOptions o = options(10s);
  std::optional<platform::TcpConnection> waiting;
  std::optional<NoFreeDescriptor> none;
  std::uint16_t port = 0;
  // The attempt sleeps once no connection is pending: it is then between
  // two accepts.
  bool first = true;
  o.sleep = [&](std::chrono::milliseconds interval) {
    if (!std::exchange(first, false)) return std::this_thread::sleep_for(interval);
    port = parse(app_addresses(1).at(0)).port;
    auto connection = platform::connect_loopback(port);
    ASSERT_TRUE(connection) << connection.error();
    waiting = std::move(*connection);
    none.emplace();
  };
  Result result = run_google_sign_in("https://zenvora.example/", o);
  none.reset();
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error(), "Giriş yarıda kaldı: " + platform::errno_text(EMFILE));
  EXPECT_FALSE(accepts_connections(port)) << "the listener is closed";
}

}  // namespace
}  // namespace zv::services
