// Host-only behaviour of the X11 window service: old-style titles, no X
// server at all, and a private X server without a window manager whose DPI
// and resources the test controls.
#include <gtest/gtest.h>
// After gtest, whose names the X headers' macros (None) would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "base/utf.h"
#include "platform/foreign_windows.h"
#include "platform/top_windows.h"
#include "services/window_utils.h"

namespace zv::platform {
namespace {

using std::chrono::milliseconds;
using test::ForeignWindows;
using test::OuterRect;

// Collects failures inside a death-test child, where gtest's own assertions
// do not reach the parent; the child's exit code and stderr carry them.
class ChildChecks {
 public:
  void expect(bool ok, const std::string& what) {
    if (!ok) failures_ << what << "\n";
  }
  [[noreturn]] void finish() {
    const std::string text = failures_.str();
    std::cerr << text;
    std::_Exit(text.empty() ? 0 : 1);
  }

 private:
  std::ostringstream failures_;
};

TEST(TopWindowsPosixTest, ReadsALatin1WmNameWhenThereIsNoNetWmName) {
  if (auto why = test::desktop_missing()) GTEST_SKIP() << *why;
  const std::string mark = test::unique_title(" ");
  std::string why;
  const std::string latin1 = std::string("Gr\xFC\xDF") + "e" + mark;
  auto windows = ForeignWindows::open({latin1}, why, {.legacy_name = true});
  ASSERT_TRUE(windows) << why;
  std::array<char16_t, 128> buffer{};
  const int read = read_window_title(windows->handle(0), buffer.data(), 128);
  EXPECT_EQ(std::u16string(buffer.data(), read > 0 ? read : 0), utf8_to_utf16("Grüße" + mark));
  EXPECT_TRUE(services::close_window_titled("Grüße" + mark));
  EXPECT_TRUE(windows->wait_for_close_request(0, milliseconds(10000)));
}

[[noreturn]] void check_without_x_server() {
  unsetenv("DISPLAY");
  ChildChecks checks;
  int visited = 0;
  enumerate_top_windows([&](WindowHandle) { return ++visited, true; });
  checks.expect(visited == 0, "enumerated windows without a display");
  std::array<char16_t, 8> buffer{};
  buffer.fill(u'#');
  checks.expect(read_window_title(1, buffer.data(), 8) == 0 && buffer[0] == 0,
                "read a title without a display");
  checks.expect(!post_close_request(1), "posted a close without a display");
  checks.expect(!move_resize_window(1, 0, 0, 10, 10), "moved without a display");
  checks.expect(window_dpi(1) == 0, "a DPI without a display");
  checks.expect(screen_size().width == 0 && screen_size().height == 0,
                "a screen without a display");
  checks.expect(!services::close_window_titled("x"), "closed without a display");
  checks.finish();
}

TEST(TopWindowsPosixTest, SeesNothingWithoutAnXServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no connection yet
  EXPECT_EXIT(check_without_x_server(), testing::ExitedWithCode(0), "");
}

// An Xvfb of the test's own, started inside the death-test child so that the
// service's connection goes to it.
class PrivateXServer {
 public:
  // Empty display name when Xvfb cannot be started.
  explicit PrivateXServer(const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 9);
      // Xvfb must hold none of gtest's pipes, or the parent waits for it.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != 9) close(fd);
      }
      std::vector<std::string> args = {"Xvfb", "-displayfd", "9", "-nolisten", "tcp"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      int null_fd = ::open("/dev/null", O_WRONLY);
      dup2(null_fd, 2);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char chunk[16];
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, n);
    }
    close(fds[0]);
    if (const auto end = number.find('\n'); end != std::string::npos && end > 0) {
      name_ = ":" + number.substr(0, end);
    }
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

void check_private_server_without_window_manager(ChildChecks& checks) {
  PrivateXServer server({"-screen", "0", "800x600x24", "-dpi", "120"});
  checks.expect(!server.name().empty(), "Xvfb did not start");
  if (server.name().empty()) return;
  setenv("DISPLAY", server.name().c_str(), 1);

  const ScreenSize screen = screen_size();
  checks.expect(screen.width == 800 && screen.height == 600,
                "screen " + std::to_string(screen.width) + "x" + std::to_string(screen.height));

  // No manager: the root's children are the top-level windows, a close
  // goes to the window itself and X sizes the window as given.
  std::string why;
  const std::string title = "Zenvora Google Girişi";
  auto windows = ForeignWindows::open({"other", title}, why);
  checks.expect(windows != nullptr, "no test windows: " + why);
  if (!windows) return;
  const unsigned dpi = window_dpi(windows->handle(1));
  checks.expect(dpi == 120, "physical DPI " + std::to_string(dpi));

  services::center_sign_in_window(5, milliseconds(10));
  const OuterRect wanted{75, -125, 650, 850};  // 120 DPI on 800 x 600
  const auto rect = windows->wait_for_rect(1, wanted, milliseconds(10000));
  checks.expect(rect == wanted, "centred at " + (rect ? to_string(*rect) : "nothing"));

  checks.expect(services::close_window_titled(title), "the window was not found to close");
  checks.expect(windows->wait_for_close_request(1, milliseconds(10000)),
                "no WM_DELETE_WINDOW arrived");
  checks.expect(!windows->wait_for_close_request(0, milliseconds(0)),
                "the other window was asked to close");

  // The resource setting wins over the physical size, read as it is now.
  Display* d = XOpenDisplay(nullptr);
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(d, False);
  XCloseDisplay(d);
  const unsigned resource_dpi = window_dpi(windows->handle(1));
  checks.expect(resource_dpi == 144, "resource DPI " + std::to_string(resource_dpi));
}

TEST(TopWindowsPosixTest, WorksWithoutAWindowManagerAndFollowsTheServersDpi) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildChecks checks;
        // The server and the windows are gone before the child ends.
        check_private_server_without_window_manager(checks);
        checks.finish();
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::platform
