// Whole sign-in attempts over real loopback sockets. The browser is the stub
// (through ZV_DESKTOP_BROWSER); the test reads the page address it was given
// and posts the form as the site's page would. The window work is replaced
// by recorders: the real one acts on every window of the desktop, other
// tests' windows included.
#include "services/sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sign_in_fixture.h"

namespace zv::services {
namespace {

using namespace std::chrono_literals;
using namespace sign_in_test;

TEST_F(SignIn, RefusedPostThenTheToken) {
  const std::string site = "http://localhost:8099/giris/?dil=tr";
  Attempt attempt(site, options());
  PageAddress page = parse(app_addresses(1).at(0));
  EXPECT_EQ(page.site, site) << "the site's own query is kept, a second ? follows";

  const std::string wrong = std::string(page.state.rbegin(), page.state.rend());
  std::string refused = post(page.port, wrong, "stolen");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused;

  std::string accepted = post(page.port, page.state, "ya29.a0Af-H_x%2B1");
  EXPECT_TRUE(accepted.starts_with("HTTP/1.1 200 OK")) << accepted;
  EXPECT_NE(accepted.find("<title>Zenvora girişi tamamlandı</title>"), std::string::npos);

  Result result = attempt.finish();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "ya29.a0Af-H_x+1");
  EXPECT_FALSE(accepts_connections(page.port)) << "the listener is closed";

  // The leftover window is closed before the browser starts; the centring
  // thread comes with the browser, the closing one after the token.
  calls_->wait_for("done");
  std::vector<std::string> calls = calls_->wait_for("center");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "close Zenvora Google Girişi before");
  EXPECT_EQ(std::ranges::count(calls, "center"), 1);
  EXPECT_EQ(std::ranges::count(calls, "done"), 1);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(SignIn, NewerAttemptCancelsTheOlder) {
  const std::uint64_t before = sign_in_generation.load();
  Attempt first("https://zenvora.example/", options());
  PageAddress first_page = parse(app_addresses(1).at(0));
  Attempt second("https://zenvora.example/", options());
  PageAddress second_page = parse(app_addresses(2).at(1));
  EXPECT_EQ(sign_in_generation.load(), before + 2);
  EXPECT_NE(first_page.port, second_page.port);
  EXPECT_NE(first_page.state, second_page.state);

  Result first_result = first.finish();
  ASSERT_FALSE(first_result.has_value()) << *first_result;
  EXPECT_EQ(first_result.error(), "cancelled");
  EXPECT_FALSE(accepts_connections(first_page.port));

  // The newer attempt goes on as if alone.
  EXPECT_TRUE(post(second_page.port, second_page.state, "t").starts_with("HTTP/1.1 200 OK"));
  Result second_result = second.finish();
  ASSERT_TRUE(second_result.has_value()) << second_result.error();
  EXPECT_EQ(*second_result, "t");
}

// A local client that trickles bytes into the endpoint cannot keep the
// attempt from reading the real post, nor hold it past its time limit.
TEST_F(SignIn, TricklingClientDoesNotHoldTheAttempt) {
  Attempt attempt("https://zenvora.example/", options(15s));
  PageAddress page = parse(app_addresses(1).at(0));
  auto slow = platform::connect_loopback(page.port);
  ASSERT_TRUE(slow) << slow.error();
  std::thread trickler(
      [&] { (void)test::trickle(*slow, "POST /zv-auth HTTP/1.1\r\n" + std::string(30, 'x'), 1s); });
  // Connected first, so the attempt accepts the slow client first.
  std::string reply = post(page.port, page.state, "tok");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
  Result result = attempt.finish();
  trickler.join();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "tok");
}

// The post comes from another process of the user, as from a real browser.
TEST_F(SignIn, BrowserProcessOfTheUserPostsTheToken) {
  ScopedEnv post_token("ZV_STUB_POST_TOKEN", "from-the-browser");
  Attempt attempt("https://zenvora.example/", options());
  Result result = attempt.finish();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "from-the-browser");
}

// A connection in hand at the deadline is finished first, with its own time:
// a post whose header came before the deadline and whose body comes a second
// after it is still answered and completes the sign-in.
TEST_F(SignIn, PostBegunBeforeTheDeadlineIsAnswered) {
  constexpr auto limit = 2s;
  Attempt attempt("https://zenvora.example/", options(limit));
  // The deadline runs from the browser start, which comes before its record.
  PageAddress page = parse(app_addresses(1).at(0));
  const auto deadline_at_latest = std::chrono::steady_clock::now() + limit;
  auto connection = platform::connect_loopback(page.port);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(connection->set_receive_timeout(30s));
  const std::string request = form_request(page.port, page.state, "late");
  const size_t body_start = request.find("\r\n\r\n") + 4;
  ASSERT_TRUE(test::send_all(*connection, request.substr(0, body_start)));
  std::this_thread::sleep_until(deadline_at_latest + 1s);
  ASSERT_TRUE(test::send_all(*connection, request.substr(body_start)));
  std::string reply = test::receive_all(*connection);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
  Result result = attempt.finish();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "late");
}

TEST_F(SignIn, TimesOutAndClosesThePort) {
  Attempt attempt("https://zenvora.example/", options(1500ms));
  PageAddress page = parse(app_addresses(1).at(0));
  Result result = attempt.finish();
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error(), "Google girişi 5 dakika içinde tamamlanmadı. Yeniden deneyin.");
  EXPECT_FALSE(accepts_connections(page.port));
  EXPECT_EQ(std::ranges::count(calls_->now(), "done"), 0);
}

// The program's own waits: five minutes from the browser start, polling every
// 200 ms, on a clock that only the attempt's sleeps move.
TEST_F(SignIn, WaitsFiveMinutesPollingEvery200Milliseconds) {
  SignInOptions o = with_recorders();
  FakeTime time;
  time.drive(o);
  const auto start = time.now;
  Result result = run_google_sign_in("https://zenvora.example/", o);
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error(), "Google girişi 5 dakika içinde tamamlanmadı. Yeniden deneyin.");
  EXPECT_EQ(time.now - start, 300s);
  EXPECT_EQ(time.sleeps.size(), 1500u);
  EXPECT_EQ(std::ranges::count(time.sleeps, 200ms), 1500);
}

// A pass looks at the deadline before the newer attempt: when both have come
// by the same pass, the attempt has timed out. A moment before the deadline
// the newer attempt ends it.
TEST_F(SignIn, DeadlineIsLookedAtBeforeANewerAttempt) {
  struct Case {
    const char* what;
    std::chrono::milliseconds after_first_poll;  // where the clock then stands
    std::string_view error;
  };
  const Case cases[] = {
      {"at the deadline", 300s, "Google girişi 5 dakika içinde tamamlanmadı. Yeniden deneyin."},
      {"a millisecond before it", 300s - 1ms, "cancelled"},
  };
  for (const Case& c : cases) {
    SignInOptions o = with_recorders();
    FakeTime time;
    time.drive(o);
    const auto start = time.now;
    time.after_sleep = [&] {
      time.now = start + c.after_first_poll;
      sign_in_generation.fetch_add(1);  // a newer attempt starts
    };
    Result result = run_google_sign_in("https://zenvora.example/", o);
    ASSERT_FALSE(result.has_value()) << c.what << ": " << *result;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(time.sleeps.size(), 1u) << c.what << ": the next pass ends the attempt";
  }
}

TEST_F(SignIn, BrowserThatCannotStart) {
  ScopedEnv browser("ZV_DESKTOP_BROWSER", dir_.file("missing-browser.exe"));
  const std::uint64_t before = sign_in_generation.load();
  Result result = run_google_sign_in("https://zenvora.example/", options());
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_TRUE(result.error().starts_with("Tarayıcı açılamadı: ")) << result.error();
  EXPECT_TRUE(result.error().ends_with(" (os error 2)")) << result.error();
  EXPECT_EQ(sign_in_generation.load(), before + 1);
  // No centring without a browser; the leftover window was still closed.
  EXPECT_EQ(calls_->now(), std::vector<std::string>{"close Zenvora Google Girişi before"});
}

}  // namespace
}  // namespace zv::services
