// The shell core without an engine: how a call is judged and answered, how
// events reach pages, windows, state and the single-instance message.
#include <gtest/gtest.h>

#include <thread>

#include "fake_platform.h"
#include "shell/events.h"

namespace zv::shell {
namespace {

using test::FakePlatform;

// Drives detail::Core directly on a FakePlatform whose loop runs only when a test calls
// run_pending, so each test controls when posted work happens. CoreTest builds a permission table
// for window main, local pages and localhost:8099. Its handler answers zv_cmd with its arguments,
// keeps zv_keep requests, answers zv_thread from a new thread and declines the rest, and SetUp
// opens window main. call hands a request to handle_ipc with the core's own key unless told
// otherwise, then pumps the loop until the answer arrives. Free tests at the end check the
// second-start message format and asset lookup on their own.
struct Managed {
  static constexpr std::string_view kTypeName = "Test::Managed";
  // Read back as 41 through both request and handle lookups, showing the instance placed in
  // parts.states is the one served.
  int value = 41;
};
struct NotManaged {
  static constexpr std::string_view kTypeName = "Test::NotManaged";
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Grants one allow id per command plus event:default; zv_other is not in app_commands, so it
    // is refused by name.
    auto table = PermissionTableBuilder()
                     .app_commands({"zv_cmd", "zv_keep", "zv_unhandled", "zv_thread"})
                     .grant({{"main"},
                             {},
                             true,
                             {"http://localhost:8099/*"},
                             {"allow-zv-cmd", "allow-zv-keep", "allow-zv-unhandled",
                              "allow-zv-thread", "event:default"}})
                     .build();
    ASSERT_TRUE(table) << table.error();
    Context context;
    context.identifier = "com.zenvora.coretest";
    context.version = "1.2.3";
    context.permissions = std::move(*table);

    detail::BuilderParts parts;
    parts.states.emplace(std::type_index(typeid(Managed)), std::make_shared<Managed>());
    // handled records every name the handler sees, so the refusal test can prove that none reached
    // it.
    parts.command_handler = [this](CommandRequest request) {
      handled.push_back(request.name());
      if (request.name() == "zv_cmd") {
        request.reply_json(request.args().dump());
        return true;
      }
      if (request.name() == "zv_keep") {
        // Stores a copy without replying; the call stays open while any copy lives.
        kept.push_back(request);
        return true;
      }
      if (request.name() == "zv_thread") {
        // Replies from a detached thread; the core carries the answer back to the UI thread.
        std::thread([request] { request.reply_json("\"from a thread\""); }).detach();
        return true;
      }
      return false;
    };
    parts.single_instance = [this](AppHandle&, std::vector<std::string> args, std::string cwd) {
      second_starts.emplace_back(std::move(cwd), std::move(args));
    };
    // platform keeps a raw pointer while core owns the FakePlatform, so platform is valid as long
    // as core lives.
    auto owned = std::make_unique<FakePlatform>();
    platform = owned.get();
    core = std::make_shared<detail::Core>(std::move(context), std::move(parts), std::move(owned));
    ASSERT_TRUE(core->start());
    ASSERT_TRUE(open("main", "http://localhost:8099/page.html"));
  }

  // Work the core left on the loop (a closed window's backend, released
  // there) runs before the test ends, as the loop of the program would run it.
  void TearDown() override {
    if (platform != nullptr) platform->run_pending();
  }

  std::expected<Window, std::string> open(const std::string& label, const std::string& url) {
    WindowSettings settings;
    settings.label = label;
    settings.url = url;
    return core->create_window(settings);
  }

  struct Answer {
    backend::IpcResponse response;
    std::thread::id thread;
  };

  std::optional<Answer> call(std::string command, std::string body = "{}",
                             std::optional<std::string> origin = "http://localhost:8099",
                             std::string webview = "main", std::string method = "POST",
                             std::optional<std::string> key = std::nullopt) {
    // A key of nullopt means the core's real key; any given string is sent as it is.
    backend::IpcRequest request{
        std::move(method), std::move(command), key ? key : std::optional(core->key()),
        std::move(origin), std::move(body),    std::move(webview)};
    // The slot is shared so a callback that fires after call has returned still writes to live
    // memory.
    auto answer = std::make_shared<std::optional<Answer>>();
    core->handle_ipc(std::move(request), [answer](backend::IpcResponse response) {
      *answer = Answer{std::move(response), std::this_thread::get_id()};
    });
    // Pumps at most 100 rounds of 20 ms, about two seconds, and returns an empty optional if no
    // answer came; tests assert on that.
    for (int i = 0; i < 100 && !answer->has_value(); ++i) {
      platform->run_pending(std::chrono::milliseconds(20));
    }
    return *answer;
  }

  // Scripts the core ran in the fake window, the way events reach pages; at() throws for an
  // unknown label.
  std::vector<std::string>& scripts(const std::string& label) {
    return platform->windows.at(label)->scripts;
  }

  FakePlatform* platform = nullptr;
  std::shared_ptr<detail::Core> core;
  std::vector<std::string> handled;
  // Requests kept by zv_keep; clearing it drops those copies.
  std::vector<CommandRequest> kept;
  // Working directory and arguments of each second start, in arrival order.
  std::vector<std::pair<std::string, std::vector<std::string>>> second_starts;
};

TEST_F(CoreTest, AnswersAnAdmittedCallWithTheExactReply) {
  auto answer = call("zv_cmd", R"({"path":"/a","n":[1,2]})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.status, 200);
  EXPECT_EQ(answer->response.content_type, "application/json");
  // The arguments come back re-serialized with keys in sorted order, not as sent.
  EXPECT_EQ(answer->response.body, R"({"n":[1,2],"path":"/a"})");
  EXPECT_EQ(answer->response.allow_origin, "http://localhost:8099");
  EXPECT_EQ(handled, std::vector<std::string>{"zv_cmd"});
}

TEST_F(CoreTest, TakesNoBodyOrNullAsNoArguments) {
  // An empty body and a body of null both count as an empty argument object.
  EXPECT_EQ(call("zv_cmd", "")->response.body, "{}");
  EXPECT_EQ(call("zv_cmd", "null")->response.body, "{}");
}

TEST_F(CoreTest, RefusesBeforeTheHandlerRuns) {
  // allow_origin says whether the refusal carries the header: refusals with no usable origin or
  // from an unknown web view leave it out.
  struct Case {
    const char* what;
    std::string command;
    std::string body;
    std::optional<std::string> origin;
    std::string webview;
    std::string method;
    std::optional<std::string> key;
    int status;
    std::string text;
    bool allow_origin;
  };
  const std::string wrong_key(core->key().size(), '0');
  const std::string local = "zenvora://localhost";
  // The first three cases differ only in the key. Cases from the unknown web view on use the local
  // origin, so only the web view or the body is at fault.
  Case cases[] = {
      {"no key", "zv_cmd", "{}", "http://localhost:8099", "main", "POST", "", 403,
       "request without the shell's key", true},
      {"wrong key", "zv_cmd", "{}", "http://localhost:8099", "main", "POST", wrong_key, 403,
       "request without the shell's key", true},
      {"key prefix", "zv_cmd", "{}", "http://localhost:8099", "main", "POST",
       core->key().substr(0, 10), 403, "request without the shell's key", true},
      {"no origin", "zv_cmd", "{}", std::nullopt, "main", "POST", std::nullopt, 403,
       "request without an origin", false},
      {"opaque origin", "zv_cmd", "{}", "null", "main", "POST", std::nullopt, 403,
       "request without an origin", false},
      {"not POST", "zv_cmd", "{}", "http://localhost:8099", "main", "GET", std::nullopt, 405,
       "calls must be POST requests", true},
      {"name outside the table", "zv_other", "{}", "http://localhost:8099", "main", "POST",
       std::nullopt, 403, "command zv_other not allowed", true},
      {"origin outside the table", "zv_cmd", "{}", "http://localhost:8098", "main", "POST",
       std::nullopt, 403, "command zv_cmd not allowed", true},
      {"local-looking host", "zv_cmd", "{}", "zenvora://localhost.evil", "main", "POST",
       std::nullopt, 403, "command zv_cmd not allowed", true},
      {"local scheme on a port", "zv_cmd", "{}", "zenvora://localhost:1", "main", "POST",
       std::nullopt, 403, "command zv_cmd not allowed", true},
      {"local host over https", "zv_cmd", "{}", "https://localhost", "main", "POST", std::nullopt,
       403, "command zv_cmd not allowed", true},
      {"unknown web view", "zv_cmd", "{}", local, "ghost", "POST", std::nullopt, 403,
       "request from an unknown web view", false},
      {"array arguments", "zv_cmd", "[1]", local, "main", "POST", std::nullopt, 400,
       "invalid args for command zv_cmd: the arguments must be a JSON object", true},
      {"broken JSON", "zv_cmd", "{", local, "main", "POST", std::nullopt, 400,
       "invalid args for command zv_cmd: not JSON", true},
  };
  // Every refusal is plain text with its own status; the check after the loop proves none reached
  // the handler.
  for (const Case& c : cases) {
    auto answer = call(c.command, c.body, c.origin, c.webview, c.method, c.key);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->response.status, c.status) << c.what;
    EXPECT_EQ(answer->response.body, c.text) << c.what;
    EXPECT_EQ(answer->response.content_type, "text/plain; charset=utf-8") << c.what;
    EXPECT_EQ(answer->response.allow_origin.has_value(), c.allow_origin) << c.what;
  }
  EXPECT_TRUE(handled.empty());
}

// Only this exact scheme and host, with no port, counts as local; the refusal cases show that
// lookalike hosts, ports and https do not.
TEST_F(CoreTest, TakesExactlyTheLocalOriginAsLocal) {
  auto answer = call("zv_cmd", "{}", "zenvora://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.status, 200);
  EXPECT_EQ(answer->response.allow_origin, "zenvora://localhost");
}

TEST_F(CoreTest, AnswersNotFoundWhenTheHandlerDeclines) {
  // The call is admitted, so the 404 comes from the handler returning false, not from the table.
  auto answer = call("zv_unhandled");
  EXPECT_EQ(answer->response.status, 404);
  EXPECT_EQ(answer->response.body, "command zv_unhandled not found");
}

TEST_F(CoreTest, RejectsACallWhoseRequestWasDroppedUnanswered) {
  auto pending = std::make_shared<std::optional<backend::IpcResponse>>();
  core->handle_ipc({"POST", "zv_keep", core->key(), "http://localhost:8099", "{}", "main"},
                   [pending](backend::IpcResponse r) { *pending = std::move(r); });
  // handle_ipc already ran the handler; pumping shows that no answer comes while copies exist.
  platform->run_pending();
  EXPECT_FALSE(pending->has_value());
  ASSERT_EQ(kept.size(), 1u);
  // copy keeps the request alive after kept is cleared.
  CommandRequest copy = kept.front();
  kept.clear();
  platform->run_pending();
  EXPECT_FALSE(pending->has_value()) << "a copy still holds the request";
  { CommandRequest gone = std::move(copy); }
  platform->run_pending();
  ASSERT_TRUE(pending->has_value());
  EXPECT_EQ((*pending)->status, 400);
  EXPECT_EQ((*pending)->body, "command zv_keep ended without a reply");
}

TEST_F(CoreTest, FirstReplyWinsAndRepliesFromOtherThreadsArriveOnTheUiThread) {
  auto pending = std::make_shared<std::vector<backend::IpcResponse>>();
  auto threads = std::make_shared<std::vector<std::thread::id>>();
  core->handle_ipc({"POST", "zv_keep", core->key(), "http://localhost:8099", "{}", "main"},
                   [pending, threads](backend::IpcResponse r) {
                     pending->push_back(std::move(r));
                     threads->push_back(std::this_thread::get_id());
                   });
  ASSERT_EQ(kept.size(), 1u);
  CommandRequest request = kept.front();
  // Both replies come from a joined worker thread; only the first counts and the second is
  // dropped.
  std::thread([request] {
    request.reply_bytes(std::string("\0\1\2", 3));
    request.reply_error("too late");
  }).join();
  // Replies from other threads are posted, so nothing arrives until the loop runs.
  EXPECT_TRUE(pending->empty()) << "answered off the UI thread";
  platform->run_pending();
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].content_type, "application/octet-stream");
  EXPECT_EQ((*pending)[0].body, std::string("\0\1\2", 3));
  // The callback ran on the test thread, which plays the UI thread here.
  EXPECT_EQ((*threads)[0], std::this_thread::get_id());
  EXPECT_TRUE(request.replied());

  // The same rule through call: zv_thread answers from a detached thread, yet the callback still
  // runs here.
  auto answer = call("zv_thread");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.body, "\"from a thread\"");
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
}

TEST_F(CoreTest, ArgumentsAndStateAsCommandsTakeThem) {
  core->handle_ipc(
      {"POST", "zv_keep", core->key(), "http://localhost:8099", R"({"path":7,"name":"x"})", "main"},
      [](backend::IpcResponse) {});
  // handle_ipc ran the handler before returning, so kept is filled without pumping.
  ASSERT_EQ(kept.size(), 1u);
  const CommandRequest& r = kept.front();
  EXPECT_EQ(r.arg_string("name"), "x");
  // A number under a string key and an absent key each give their own message naming the key and
  // the command.
  EXPECT_EQ(r.arg_string("path").error(),
            "invalid args `path` for command `zv_keep`: expected a string, found number");
  EXPECT_EQ(r.arg_string("file").error(),
            "invalid args `file` for command `zv_keep`: missing required key file");
  ASSERT_TRUE(r.state<Managed>());
  EXPECT_EQ(r.state<Managed>()->get().value, 41);
  // Request state lookups return an error instead of stopping the program.
  EXPECT_EQ(r.state<NotManaged>().error(),
            "invalid args `state` for command `zv_keep`: state Test::NotManaged is not managed");
  EXPECT_EQ(r.window_label(), "main");
  EXPECT_EQ(r.webview_label(), "main");
  EXPECT_FALSE(r.origin().is_local());
  EXPECT_EQ(origin_text(r.origin().url), "http://localhost:8099");
  EXPECT_EQ(r.app().version(), "1.2.3");
  // Answered here, so the kept request does not end unanswered.
  r.reply_json("null");
}

TEST_F(CoreTest, MissingStateStopsTheProgramWithItsTypeName) {
  // The threadsafe death-test style reruns the test binary for the child, which suits a process
  // that may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppHandle app(core);
  EXPECT_EQ(app.state<Managed>().value, 41);
  EXPECT_EQ(app.try_state<NotManaged>(), nullptr);
  // AppHandle::state on an unmanaged type ends the process with code 101 and names the type, while
  // try_state gives null.
  EXPECT_EXIT(app.state<NotManaged>(), ::testing::ExitedWithCode(101),
              "state\\(\\) called before manage\\(\\) for Test::NotManaged");
}

// --- events ------------------------------------------------------------------------

TEST_F(CoreTest, EventsReachListeningPagesUntilTheyNavigate) {
  AppHandle app(core);
  // Listening answers with the handler number, here 7, which the delivery script passes back to
  // the page.
  auto listen = call(std::string(kEventListen), R"({"event":"zv-download","handler":7})");
  ASSERT_EQ(listen->response.status, 200) << listen->response.body;
  EXPECT_EQ(listen->response.body, "7");

  ASSERT_TRUE(app.emit("zv-download", R"({"path":"/a b","exists":true})"));
  // No page listens for zv-launch, so it adds no script.
  ASSERT_TRUE(app.emit("zv-launch", "null"));  // nobody listens
  platform->run_pending();
  ASSERT_EQ(scripts("main").size(), 1u);
  // The delivery script checks that window.__ZV__ exists and passes __deliver the event, the
  // handler list and the payload as sent.
  EXPECT_EQ(
      scripts("main")[0],
      R"(window.__ZV__&&window.__ZV__.__deliver("zv-download",[7],{"path":"/a b","exists":true}))");

  // A new page forgets the listeners of the old one.
  core->page_committed("main", "http://localhost:8099/other.html");
  ASSERT_TRUE(app.emit("zv-download", "1"));
  platform->run_pending();
  // Still one script: the emit found no listener on the new page.
  EXPECT_EQ(scripts("main").size(), 1u);
}

TEST_F(CoreTest, AnEmissionQueuedBeforeANavigationIsDropped) {
  AppHandle app(core);
  ASSERT_EQ(call(std::string(kEventListen), R"({"event":"e","handler":1})")->response.status, 200);
  ASSERT_TRUE(app.emit("e", "1"));  // from the UI thread: delivered at once
  // Emitted from another thread, this one is queued for the loop. The navigation below happens
  // before the loop runs, so the queued emission is dropped.
  std::thread([app] { (void)app.emit("e", "2"); }).join();
  core->page_committed("main", "http://127.0.0.1:8099/");
  platform->run_pending();
  ASSERT_EQ(scripts("main").size(), 1u);
  // The one script carries payload 1 for handler 1.
  EXPECT_NE(scripts("main")[0].find(",[1],1)"), std::string::npos);
}

TEST_F(CoreTest, OnlyThePageShownMayListen) {
  // A frame of another admitted origin inside the page, or the old page of a
  // web view that has already moved on: refused.
  core->page_committed("main", "http://localhost:8099/x");
  auto from_frame =
      call(std::string(kEventListen), R"({"event":"e","handler":1})", "zenvora://localhost");
  EXPECT_EQ(from_frame->response.status, 400);
  EXPECT_EQ(from_frame->response.body, "only the page shown in the web view may listen for events");
  core->page_committed("main", "zenvora://localhost/index.html");
  // Now the page is local, so a listen carrying the old localhost:8099 origin comes from the stale
  // page.
  auto stale = call(std::string(kEventListen), R"({"event":"e","handler":1})");
  EXPECT_EQ(stale->response.status, 400);
  auto local =
      call(std::string(kEventListen), R"({"event":"e","handler":2})", "zenvora://localhost");
  // From the page actually shown, the listen is accepted.
  EXPECT_EQ(local->response.status, 200);
}

TEST_F(CoreTest, EventCommandsCheckTheirArguments) {
  struct Case {
    std::string_view command;
    const char* body;
    const char* error;
  } cases[] = {
      {kEventListen, R"({"handler":1})",
       "invalid args `event` for command `event:listen`: missing required key event"},
      {kEventListen, R"({"event":"a b","handler":1})",
       "invalid args `event` for command `event:listen`: invalid event name"},
      {kEventListen, R"({"event":"e","handler":-1})",
       "invalid args `handler` for command `event:listen`: expected a non-negative integer"},
      {kEventEmitTo, R"({"event":"e"})",
       "invalid args `target` for command `event:emit_to`: missing required key target"},
  };
  // Each body breaks one argument: a missing event, an event name with a space, a negative
  // handler, an emit_to without a target.
  for (const Case& c : cases) {
    auto answer = call(std::string(c.command), c.body);
    EXPECT_EQ(answer->response.status, 400) << c.body;
    EXPECT_EQ(answer->response.body, c.error);
  }
}

TEST_F(CoreTest, PagesEmitToEveryoneOrToOneTarget) {
  AppHandle app(core);
  std::vector<std::string> native;
  // A native listener for e, to compare with delivery to pages.
  ListenerId id = app.listen("e", [&](const std::string& payload) { native.push_back(payload); });
  ASSERT_TRUE(open("side", "http://localhost:8099/side"));
  ASSERT_EQ(call(std::string(kEventListen), R"({"event":"e","handler":3})")->response.status, 200);

  // A page emit with a payload, one without, which arrives as null, and an emit_to aimed at side.
  EXPECT_EQ(call(std::string(kEventEmit), R"({"event":"e","payload":{"a":[1]}})")->response.body,
            "null");
  EXPECT_EQ(call(std::string(kEventEmit), R"({"event":"e"})")->response.body, "null");
  EXPECT_EQ(call(std::string(kEventEmitTo), R"({"target":"side","event":"e","payload":2})")
                ->response.body,
            "null");
  platform->run_pending();
  // The native listener gets both plain emits but not the targeted one.
  EXPECT_EQ(native, (std::vector<std::string>{R"({"a":[1]})", "null"}));
  // main's page listener got the two plain emits; side had no page listener, so no script ran
  // there.
  ASSERT_EQ(scripts("main").size(), 2u);
  EXPECT_NE(scripts("main")[1].find(",[3],null)"), std::string::npos);
  EXPECT_TRUE(scripts("side").empty());

  // Both listeners are removed, native by id and page by event and handler, so the next emit
  // reaches nobody.
  app.unlisten(id);
  ASSERT_EQ(call(std::string(kEventUnlisten), R"({"event":"e","handler":3})")->response.body,
            "null");
  ASSERT_TRUE(app.emit("e", "4"));
  platform->run_pending();
  EXPECT_EQ(native.size(), 2u);
  EXPECT_EQ(scripts("main").size(), 2u);
}

TEST_F(CoreTest, EmitRefusesBadNamesAndPayloads) {
  AppHandle app(core);
  // Empty names, names with spaces, broken JSON and text that is not one JSON value are refused;
  // slash, colon, underscore and dash are accepted in names.
  EXPECT_FALSE(app.emit("", "null"));
  EXPECT_FALSE(app.emit("a b", "null"));
  EXPECT_FALSE(app.emit("e", "{"));
  EXPECT_FALSE(app.emit("e", "1);alert(1"));
  EXPECT_TRUE(app.emit("zv-download/x:y_z", "\"text\""));
}

// --- windows, loop, second start -------------------------------------------------------

TEST_F(CoreTest, WindowsByLabel) {
  AppHandle app(core);
  EXPECT_FALSE(open("main", "http://x/")) << "labels are unique";
  EXPECT_FALSE(open("bad label", "http://x/"));
  // The fake platform cannot build a web view for the URL fail:, and the failed window is not left
  // registered.
  auto failed = open("broken", "fail:");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot build the web view");
  EXPECT_FALSE(app.window("broken"));

  auto main = app.window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->is_webview());
  EXPECT_EQ(main->webview()->url(), "http://localhost:8099/page.html");
  // unminimize from the UI thread and set_focus from another thread both reach the fake window
  // once the loop has run.
  ASSERT_TRUE(main->unminimize());
  std::thread([w = *main] { (void)w.set_focus(); }).join();
  platform->run_pending();
  EXPECT_EQ(platform->windows.at("main")->unminimized, 1);
  EXPECT_EQ(platform->windows.at("main")->focused, 1);

  std::expected<void*, std::string> from_thread;
  // native_handle from another thread is refused; on the UI thread it is the fake window's
  // pointer.
  std::thread([&] { from_thread = main->native_handle(); }).join();
  EXPECT_FALSE(from_thread);
  EXPECT_EQ(main->native_handle(), platform->windows.at("main").get());

  // After the close, the main handle still exists but acts on nothing, and closing the last window
  // asks the loop to quit with 0.
  core->window_closed("main");
  EXPECT_FALSE(app.window("main"));
  EXPECT_FALSE(main->is_webview());
  EXPECT_FALSE(main->unminimize());
  EXPECT_TRUE(platform->quit_requested()) << "the last window closed";
  EXPECT_EQ(platform->exit_code(), 0);
}

TEST_F(CoreTest, ExitIsPostedAndPostRunsAtOnceOnTheUiThread) {
  AppHandle app(core);
  bool ran = false;
  // post_to_ui called on the UI thread runs the task at once.
  ASSERT_TRUE(app.post_to_ui([&] { ran = true; }));
  EXPECT_TRUE(ran);
  // exit is posted, so the quit waits for the loop; once one code is set, a later exit code is
  // ignored.
  app.exit(7);
  EXPECT_FALSE(platform->quit_requested());
  platform->run_pending();
  EXPECT_TRUE(platform->quit_requested());
  EXPECT_EQ(platform->exit_code(), 7);
  app.exit(9);
  platform->run_pending();
  EXPECT_EQ(platform->exit_code(), 7) << "the first request counts";
}

TEST_F(CoreTest, SecondStartReachesTheCallback) {
  ASSERT_TRUE(platform->names);
  // The single-instance names are the identifier followed by three suffixes.
  EXPECT_EQ(platform->names->mutex, "com.zenvora.coretest-sim");
  EXPECT_EQ(platform->names->window_class, "com.zenvora.coretest-sic");
  EXPECT_EQ(platform->names->window_title, "com.zenvora.coretest-siw");
  std::string message = encode_second_start("/w", {"/bin/zenvora", "--action", "x", "a.pdf"});
  // A proper message, a message of another kind that is ignored, and a legacy one. The legacy text
  // /v|p|b, a NUL, then junk splits on | into cwd /v and args p and b, and the bytes after the NUL
  // are dropped.
  core->second_start(kSecondStartMessage, message);
  core->second_start(7, message);  // another kind: ignored
  core->second_start(kSecondStartLegacyMessage, std::string("/v|p|b\0junk", 11));
  ASSERT_EQ(second_starts.size(), 2u);
  EXPECT_EQ(second_starts[0].first, "/w");
  EXPECT_EQ(second_starts[0].second,
            (std::vector<std::string>{"/bin/zenvora", "--action", "x", "a.pdf"}));
  EXPECT_EQ(second_starts[1].first, "/v");
  EXPECT_EQ(second_starts[1].second, (std::vector<std::string>{"p", "b"}));
}

TEST_F(CoreTest, DataFoldersAreNamedAfterTheIdentifier) {
  AppHandle app(core);
  // Both data folders end in the identifier, and the web view profile is the webview folder under
  // the local one.
  auto roaming = app.app_data_dir(), local = app.local_data_dir();
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(roaming->ends_with("/com.zenvora.coretest"));
  EXPECT_TRUE(local->ends_with("/com.zenvora.coretest"));
  EXPECT_EQ(platform->profile_dir, *local + "/webview");
}

TEST_F(CoreTest, TheKeyIsFreshRandomHex) {
  // At least 32 characters of lowercase hex.
  EXPECT_GE(core->key().size(), 32u);
  EXPECT_EQ(core->key().find_first_not_of("0123456789abcdef"), std::string::npos);
  // The script injected into pages carries the key and the fake platform's IPC base URL, so pages
  // can send the key with their calls.
  const std::string& script = core->page_script();
  EXPECT_NE(script.find(core->key()), std::string::npos);
  EXPECT_NE(script.find("fake-ipc://localhost/"), std::string::npos);

  // A second core, even one with an empty context, gets a different key.
  auto other = std::make_shared<detail::Core>(Context{}, detail::BuilderParts{},
                                              std::make_unique<FakePlatform>());
  ASSERT_TRUE(other->start());
  EXPECT_NE(other->key(), core->key());
}

// --- messages and assets ------------------------------------------------------------

TEST(SecondStartMessage, RoundTripsAndReplacesBadUtf8) {
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {"C:\\x", {"C:\\Zenvora.exe", "--action", "pdf", "a b.pdf"}},
      {"", {"prog"}},
      {"/w", {"prog", "", ""}},
      {"/ç ğ", {"ü"}},
  };
  // The cases cover a Windows-style path, an empty cwd, empty arguments and non-ASCII text, each
  // surviving the round trip unchanged.
  for (const Case& c : cases) {
    auto back = decode_second_start(kSecondStartMessage, encode_second_start(c.cwd, c.args));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->working_directory, c.cwd);
    EXPECT_EQ(back->args, c.args);
  }
  // The format joins the cwd and each argument with NUL bytes: /w, a and b give 6 bytes.
  EXPECT_EQ(encode_second_start("/w", {"a", "b"}), std::string("/w\0a\0b", 6));
  // Invalid bytes are replaced with U+FFFD, whose UTF-8 is EF BF BD: the lone FF and the cut-off
  // C3 each become one.
  auto bad = decode_second_start(kSecondStartMessage, std::string("/\xff\0a\xc3", 5));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->working_directory, "/\xEF\xBF\xBD");
  EXPECT_EQ(bad->args, std::vector<std::string>{"a\xEF\xBF\xBD"});
  // An empty message decodes to an empty cwd and no arguments.
  auto empty = decode_second_start(kSecondStartMessage, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->working_directory, "");
  EXPECT_TRUE(empty->args.empty());
  // A message of an unknown kind is refused.
  EXPECT_FALSE(decode_second_start(1544, "x"));
}

TEST(Assets, ServeTheFileOrTheIndex) {
  AssetTable assets{{"/index.html", "I"}, {"/app.js", "J"}, {"/img/a.png", "P"}};
  struct Case {
    const char* path;
    const char* served;
    const char* type;
  } cases[] = {
      {"/index.html", "/index.html", "text/html"}, {"/", "/index.html", "text/html"},
      {"/app.js", "/app.js", "text/javascript"},   {"/img/a.png", "/img/a.png", "image/png"},
      {"/missing.js", "/index.html", "text/html"}, {"", "/index.html", "text/html"},
  };
  // A path of /, an empty path and a missing file all fall back to /index.html; the MIME type
  // follows the served file's extension.
  for (const Case& c : cases) {
    auto found = find_asset(assets, c.path);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->path, c.served) << c.path;
    EXPECT_EQ(found->mime_type, c.type) << c.path;
  }
  // With no /index.html there is nothing to fall back to, so a miss finds nothing.
  EXPECT_FALSE(find_asset(AssetTable{{"/a.html", "A"}}, "/b.html"));
}

}  // namespace
}  // namespace zv::shell
