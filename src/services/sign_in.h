// One Google sign-in attempt through the user's browser: a loopback listener
// for this attempt only, the site's sign-in page opened in the browser with
// the listener's port and a random state, and a wait of at most five minutes
// for the page to post the access token there. A newer attempt ends an older
// one. The token is handed back and nothing else keeps it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/time.h"

namespace zv::services {

// Goes up by one at the start of every attempt; an attempt is current while
// the counter holds the value its own increment gave. Never goes down.
extern std::atomic<std::uint64_t> sign_in_generation;

inline constexpr std::string_view kSignInTimedOut =
    "Google girişi 5 dakika içinde tamamlanmadı. Yeniden deneyin.";
inline constexpr std::string_view kSignInCancelled = "cancelled";

// `site_url` exactly as given, then "?zv-desktop-login=<port>&state=<state>";
// the site address is not parsed, so a query of its own gets a second "?".
std::string sign_in_page_address(std::string_view site_url, std::uint16_t port,
                                 std::string_view state);

// How an attempt waits and which window work it starts. Callers keep the
// defaults; tests shorten the waits and replace the window work, which
// otherwise acts on every top-level window of the desktop. An empty
// function stands for the real one.
struct SignInOptions {
  std::chrono::milliseconds time_limit{300000};  // counted from the browser start
  std::chrono::milliseconds poll_interval{200};  // the sleep while no connection is pending
  // The clock of the deadline and the sleep between polls, so that a test can
  // let minutes of waiting pass at once.
  std::function<platform::MonotonicClock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<bool(std::string_view title)> close_window_titled;
  std::function<void()> center_sign_in_window;      // runs on a detached thread
  std::function<void()> close_sign_in_done_window;  // runs on a detached thread
};

// Runs one attempt to its end and gives the access token, or the error text:
// "Giriş başlatılamadı: " + the system's text when the listener cannot be
// opened, the system's text alone when it cannot be made non-blocking or its
// port read, the browser start's error, "Giriş yarıda kaldı: " + the system's
// text when accepting fails, kSignInTimedOut, or kSignInCancelled once a newer
// attempt has started. Blocks for up to the time limit; any thread.
std::expected<std::string, std::string> run_google_sign_in(std::string_view site_url,
                                                           const SignInOptions& options = {});

}  // namespace zv::services
