// Whole sign-in attempts over real loopback sockets. The browser is the stub
// (through ZV_DESKTOP_BROWSER); the test reads the page address it was given
// and posts the form as the site's page would. The window work is replaced
// by recorders: the real one acts on every window of the desktop, other
// tests' windows included.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/loopback_peer.h"
#include "services/sign_in.h"
#include "test_support.h"

namespace zv::services::sign_in_test {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::ScratchDir;
using Result = std::expected<std::string, std::string>;

// What the window work was asked to do, from whichever thread.
class WindowCalls {
 public:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  // Waits (bounded) until `call` has been made, then gives all calls so far.
  std::vector<std::string> wait_for(const std::string& call) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return std::ranges::count(calls_, call) > 0; });
    return calls_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// One attempt on a thread of its own.
class Attempt {
 public:
  Attempt(std::string site, SignInOptions options)
      : thread_([this, site = std::move(site), options = std::move(options)] {
          result_ = run_google_sign_in(site, options);
        }) {}
  ~Attempt() {
    if (thread_.joinable()) thread_.join();
  }
  // Every attempt in these tests ends within its (short) time limit.
  Result finish() {
    thread_.join();
    return *result_;
  }

 private:
  std::optional<Result> result_;
  std::thread thread_;
};

// The attempt's clock and sleep, for an attempt run on the test's own thread:
// the clock moves only when the attempt sleeps, so minutes pass at once.
struct FakeTime {
  platform::MonotonicClock::time_point now = platform::monotonic_now();
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> after_sleep;  // runs once the clock has moved

  void drive(SignInOptions& o) {
    o.now = [this] { return now; };
    o.sleep = [this](std::chrono::milliseconds interval) {
      sleeps.push_back(interval);
      now += interval;
      if (after_sleep) after_sleep();
    };
  }
};

struct PageAddress {
  std::string site;
  std::uint16_t port = 0;
  std::string state;
};

inline bool is_state(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

class SignIn : public ::testing::Test {
 protected:
  SignInOptions options(std::chrono::milliseconds time_limit = 60s) {
    SignInOptions o = with_recorders();
    o.time_limit = time_limit;
    o.poll_interval = 20ms;
    return o;
  }

  // The program's own waits, with the window work recorded.
  SignInOptions with_recorders() {
    SignInOptions o;
    auto calls = calls_;  // the detached threads may outlive the test
    const std::string log = log_;
    o.close_window_titled = [calls, log](std::string_view title) {
      const bool browser_started = platform::is_regular_file(log);
      calls->add("close " + std::string(title) + (browser_started ? " after" : " before"));
      return false;
    };
    o.center_sign_in_window = [calls] { calls->add("center"); };
    o.close_sign_in_done_window = [calls] { calls->add("done"); };
    return o;
  }

  // The page addresses the browser stub was started with, in order, once
  // there are `count` of them (bounded wait).
  std::vector<std::string> app_addresses(size_t count) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::vector<std::string> out;
    while (std::chrono::steady_clock::now() < until) {
      out.clear();
      for (const std::string& line : test::read_lines(log_).value_or(std::vector<std::string>{})) {
        if (line.starts_with("--app=")) out.push_back(line.substr(6));
      }
      if (out.size() >= count) return out;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the browser was started " << out.size() << " times, not " << count;
    return out;
  }

  // Splits a page address into its parts, checking its exact form.
  PageAddress parse(const std::string& address) {
    PageAddress page;
    const size_t query = address.rfind("?zv-desktop-login=");
    const size_t state = address.find("&state=", query);
    if (query == std::string::npos || state == std::string::npos) {
      ADD_FAILURE() << address;
      return page;
    }
    page.site = address.substr(0, query);
    const std::string port = address.substr(query + 18, state - query - 18);
    page.port = static_cast<std::uint16_t>(std::stoul(port));
    page.state = address.substr(state + 7);
    EXPECT_EQ(std::to_string(page.port), port) << "decimal without leading zeros";
    EXPECT_TRUE(is_state(page.state)) << page.state;
    return page;
  }

  // The sign-in form as the site's page posts it.
  static std::string form_request(std::uint16_t port, const std::string& state,
                                  const std::string& token) {
    const std::string body = "state=" + state + "&access_token=" + token;
    return "POST /zv-auth HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Posts the sign-in form as the site's page does; gives the whole reply.
  static std::string post(std::uint16_t port, const std::string& state, const std::string& token) {
    auto connection = platform::connect_loopback(port);
    if (!connection) {
      ADD_FAILURE() << connection.error();
      return "";
    }
    EXPECT_TRUE(connection->set_receive_timeout(30s));
    test::send_all(*connection, form_request(port, state, token));
    return test::receive_all(*connection);
  }

  static bool accepts_connections(std::uint16_t port) {
    return platform::connect_loopback(port).has_value();
  }

  ScratchDir dir_;
  const std::string log_ = dir_.file("browser.log");
  ScopedEnv log_env_{"ZV_STUB_LOG", log_};
  ScopedEnv browser_env_{"ZV_DESKTOP_BROWSER", test::stub_path()};
  std::shared_ptr<WindowCalls> calls_ = std::make_shared<WindowCalls>();
};

}  // namespace zv::services::sign_in_test
