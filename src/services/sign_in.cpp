#include "services/sign_in.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/net.h"
#include "platform/time.h"
#include "services/auth_endpoint.h"
#include "services/browser_start.h"
#include "services/sign_in_state.h"
#include "services/window_utils.h"

namespace zv::services {

std::atomic<std::uint64_t> sign_in_generation{0};

namespace {

constexpr std::string_view kListenFailed = "Giriş başlatılamadı: ";
constexpr std::string_view kAcceptFailed = "Giriş yarıda kaldı: ";

// The window threads are fire and forget; without a thread the program cannot
// go on safely, so it stops, as it would for any thread it cannot create.
void run_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::abort();
  }
}

}  // namespace

std::string sign_in_page_address(std::string_view site_url, std::uint16_t port,
                                 std::string_view state) {
  std::string address(site_url);
  address += "?zv-desktop-login=";
  address += std::to_string(port);
  address += "&state=";
  address += state;
  return address;
}

std::expected<std::string, std::string> run_google_sign_in(std::string_view site_url,
                                                           const SignInOptions& options) {
  const std::uint64_t number = sign_in_generation.fetch_add(1) + 1;

  auto listener = platform::listen_loopback();
  if (!listener) return std::unexpected(std::string(kListenFailed) + listener.error());
  if (auto made = listener->set_nonblocking(); !made) return std::unexpected(made.error());
  auto port = listener->local_port();
  if (!port) return std::unexpected(port.error());

  const std::string state = new_sign_in_state();

  // A sign-in window left open by an earlier attempt would be found instead
  // of the new one.
  if (options.close_window_titled) {
    (void)options.close_window_titled(kSignInWindowTitle);
  } else {
    (void)close_window_titled(kSignInWindowTitle);
  }

  if (auto launched = launch_sign_in_browser(sign_in_page_address(site_url, *port, state));
      !launched) {
    return std::unexpected(std::move(launched.error()));
  }
  if (options.center_sign_in_window) {
    run_detached(options.center_sign_in_window);
  } else {
    run_detached([] { center_sign_in_window(); });
  }

  const auto now = [&options] { return options.now ? options.now() : platform::monotonic_now(); };
  const auto deadline = now() + options.time_limit;
  for (;;) {
    if (now() >= deadline) return std::unexpected(std::string(kSignInTimedOut));
    if (sign_in_generation.load() != number) return std::unexpected(std::string(kSignInCancelled));

    auto accepted = listener->accept();
    if (!accepted) return std::unexpected(std::string(kAcceptFailed) + accepted.error());
    if (!accepted->has_value()) {
      if (options.sleep) {
        options.sleep(options.poll_interval);
      } else {
        std::this_thread::sleep_for(options.poll_interval);
      }
      continue;
    }
    // A connection in hand at the deadline keeps its whole budget: a post
    // that began in time is answered. Another user's connection is closed
    // unread and the next one is taken at once.
    std::optional<std::string> token = handle_auth_request(std::move(**accepted), state);
    if (!token) continue;

    if (options.close_sign_in_done_window) {
      run_detached(options.close_sign_in_done_window);
    } else {
      run_detached([] { (void)close_sign_in_done_window(); });
    }
    listener->close();
    return std::move(*token);
  }
}

}  // namespace zv::services
