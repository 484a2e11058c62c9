// The endpoint against a real HTTP client.
#include <gtest/gtest.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/loopback_peer.h"
#include "services/auth_endpoint.h"
#include "services/auth_request.h"

namespace zv::services {
namespace {

const std::string kState = "00c0ffee00c0ffee0123456789abcdef";

struct CurlRun {
  std::string output;  // the reply as received: status line, headers, page
  // The token the endpoint returned; nullopt when it refused or when no connection was accepted.
  std::optional<std::string> token;
};

// Runs curl with `arguments` against http://127.0.0.1:<port><path> while the
// endpoint serves one connection.
CurlRun run_curl(const std::string& arguments, const std::string& path = "/zv-auth") {
  auto listener = platform::listen_loopback();
  if (!listener) {
    // A failed listen is reported and gives an empty run, which then fails the caller's
    // comparisons as well.
    ADD_FAILURE() << listener.error();
    return {};
  }
  EXPECT_TRUE(listener->set_nonblocking());
  std::string url = "http://127.0.0.1:" + std::to_string(*listener->local_port()) + path;

  CurlRun run;
  // The endpoint serves on a thread of its own because curl runs on this thread and blocks until
  // it has the reply or reaches its 30-second limit.
  std::thread server([&] {
    if (auto connection = test::accept_within(*listener)) {
      run.token = handle_auth_request(std::move(*connection), kState);
    }
  });
  // -i puts the status line and headers into the output, and -sS hides the progress meter but
  // keeps error messages. The URL is in single quotes for the shell, so quotes inside arguments
  // must be balanced.
  std::string command = "curl -sS -i --max-time 30 " + arguments + " '" + url + "'";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char piece[4096];
    // fread returns 0 at end of file, which comes when curl exits and closes its output.
    for (size_t n; (n = fread(piece, 1, sizeof piece, pipe)) > 0;) run.output.append(piece, n);
    // pclose returns curl's wait status, so a failed transfer or a timeout fails the test even
    // when some output arrived.
    EXPECT_EQ(pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run curl";
  }
  // Joined before returning, because the thread writes into run by reference.
  server.join();
  return run;
}

TEST(AuthEndpointCurl, FormPostIsAccepted) {
  // curl escapes the value; the endpoint must decode it back.
  CurlRun run =
      run_curl("--data-urlencode 'access_token=ya29.a+b/c=d&e' --data-urlencode state=" + kState);
  EXPECT_EQ(run.output, auth_reply(true));
  EXPECT_EQ(run.token, "ya29.a+b/c=d&e");
}

TEST(AuthEndpointCurl, RefusedRequests) {
  struct Case {
    std::string arguments;
    std::string path;
  };
  // Each case changes one thing in a good post: a wrong or missing state, no body (curl then sends
  // GET), a query string, a trailing slash, another path, or the PUT method.
  const Case cases[] = {
      {"--data access_token=t --data state=wrong", "/zv-auth"},
      {"--data access_token=t", "/zv-auth"},
      {"", "/zv-auth"},  // GET
      {"--data access_token=t --data state=" + kState, "/zv-auth?x=1"},
      {"--data access_token=t --data state=" + kState, "/zv-auth/"},
      {"--data access_token=t --data state=" + kState, "/other"},
      {"-X PUT --data access_token=t --data state=" + kState, "/zv-auth"},
  };
  for (const Case& c : cases) {
    CurlRun run = run_curl(c.arguments, c.path);
    // A refused request still gets a complete reply, the same for each case, and never gives a
    // token.
    EXPECT_EQ(run.output, auth_reply(false)) << c.arguments << " " << c.path;
    EXPECT_EQ(run.token, std::nullopt) << c.arguments << " " << c.path;
  }
}

}  // namespace
}  // namespace zv::services
