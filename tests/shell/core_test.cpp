// The shell core without an engine: how a call is judged and answered, how
// events reach pages, windows, state and the single-instance message.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "platform/native_path.h"
#include "shell/events.h"

namespace zv::shell {
namespace {

using test::FakePlatform;
using Kind = backend::IpcResponse::Kind;

// Registered as state in SetUp with `value` 41. Its `kTypeName` is the name that state lookups put
// into their messages.
struct Managed {
  static constexpr std::string_view kTypeName = "Test::Managed";
  int value = 41;
};
// Never registered. It exercises the missing-state paths, and its `kTypeName` appears in their
// errors.
struct NotManaged {
  static constexpr std::string_view kTypeName = "Test::NotManaged";
};

// Builds a Core over a FakePlatform with one web view "main" at localhost:8099. It installs a
// command handler that records each name it sees and a single-instance callback that records later
// starts. Tests drive the fake loop with `run_pending`, and `call` pumps it until an IPC answer
// arrives. The second-start members are shared with the callback's thread, so all of them are read
// under `second_starts_mutex`.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = PermissionTableBuilder()
                     .app_commands({"zv_cmd", "zv_path", "zv_keep", "zv_unhandled", "zv_thread"})
                     .grant({{"main"},
                             {},
                             true,
                             {"http://localhost:8099/*"},
                             {"allow-zv-cmd", "allow-zv-path", "allow-zv-keep",
                              "allow-zv-unhandled", "allow-zv-thread", "event:default"}})
                     .build();
    ASSERT_TRUE(table) << table.error();
    Context context;
    context.identifier = "com.zenvora.coretest";
    context.version = "1.2.3";
    context.permissions = std::move(*table);

    detail::BuilderParts parts;
    // Keyed by the type's `type_index`, which is how `state<Managed>()` finds it.
    parts.states.emplace(std::type_index(typeid(Managed)), std::make_shared<Managed>());
    // Every command that passes the checks is appended to `handled` first, so `handled` lists
    // exactly the calls that got through. Returning false means the handler declined, which the
    // core answers as "not found".
    parts.command_handler = [this](CommandRequest request) {
      handled.push_back(request.name());
      if (request.name() == "zv_cmd") {
        // Echoes the parsed arguments as written out again. For example, {"path":"/a","n":[1,2]}
        // comes back as {"n":[1,2],"path":"/a"}.
        request.reply_json(request.args().dump());
        return true;
      }
      if (request.name() == "zv_path") {
        auto path = request.arg_string("path");
        path ? request.reply_json(nlohmann::json(*path).dump()) : request.reply_error(path.error());
        return true;
      }
      if (request.name() == "zv_keep") {
        // Keeping a copy leaves the call unanswered, so tests can choose when to reply or when to
        // drop the last copy.
        kept.push_back(request);
        return true;
      }
      if (request.name() == "zv_thread") {
        // The detached thread owns a copy of `request`, so the reply comes after the handler has
        // returned, from another thread.
        std::thread([request] { request.reply_json("\"from a thread\""); }).detach();
        return true;
      }
      return false;
    };
    // The callback runs on a thread other than the test's, so its records are shared under
    // `second_starts_mutex`.
    parts.single_instance = [this](AppHandle&, std::vector<std::string> args, std::string cwd) {
      std::unique_lock lock(second_starts_mutex);
      // A start named "hold" stays in the callback until the test lets go.
      second_start_changed.wait_for(lock, std::chrono::seconds(30), [&] {
        // Any start other than exactly {"hold"} passes at once. A "hold" start waits until
        // released, or for 30 s.
        return !(args.size() == 1 && args[0] == "hold") || released;
      });
      second_starts.emplace_back(std::move(cwd), std::move(args));
      second_start_threads.push_back(std::this_thread::get_id());
      // Wakes both `wait_for_second_starts` and any start still held.
      second_start_changed.notify_all();
    };
    auto owned = std::make_unique<FakePlatform>();
    // The raw pointer is taken before ownership moves into the Core. It stays usable while `core`
    // lives.
    platform = owned.get();
    core = std::make_shared<detail::Core>(std::move(context), std::move(parts), std::move(owned));
    // The core is started before any window is created, and every test begins with "main" open.
    ASSERT_TRUE(core->start());
    ASSERT_TRUE(open("main", "http://localhost:8099/page.html"));
  }

  // Work the core left on the loop (a closed window's backend, released
  // there) runs before the test ends, as the loop of the program would run it.
  void TearDown() override {
    // `platform` is still null if SetUp failed before the FakePlatform was made.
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

  // Hands one request to the core and pumps the fake loop until the answer callback fires. It
  // returns nullopt if no answer comes.
  std::optional<Answer> call(std::string command, std::string body = "{}",
                             std::optional<std::string> origin = "http://localhost:8099",
                             std::string webview = "main", bool main_frame = true) {
    backend::IpcRequest request{std::move(command), std::move(body), std::move(origin), main_frame,
                                std::move(webview)};
    // The answer slot is shared with the callback, so a callback arriving after this function
    // returns still writes to live storage.
    auto answer = std::make_shared<std::optional<Answer>>();
    core->handle_ipc(std::move(request), [answer](backend::IpcResponse response) {
      *answer = Answer{std::move(response), std::this_thread::get_id()};
    });
    // At most 100 rounds of up to 20 ms, about 2 s, before giving up.
    for (int i = 0; i < 100 && !answer->has_value(); ++i) {
      platform->run_pending(std::chrono::milliseconds(20));
    }
    return *answer;
  }

  std::vector<test::FakeWindowLog::Event>& events(const std::string& label) {
    // `at` throws for a label the fake platform never saw.
    return platform->windows.at(label)->events;
  }

  FakePlatform* platform = nullptr;
  std::shared_ptr<detail::Core> core;
  std::vector<std::string> handled;
  std::vector<CommandRequest> kept;
  // Waits (bounded) until the callback has seen `count` later starts.
  std::size_t wait_for_second_starts(std::size_t count) {
    std::unique_lock lock(second_starts_mutex);
    second_start_changed.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return second_starts.size() >= count; });
    return second_starts.size();
  }
  void release_second_starts() {
    std::lock_guard lock(second_starts_mutex);
    // Once set, every start, held or future, passes the wait.
    released = true;
    second_start_changed.notify_all();
  }

  std::mutex second_starts_mutex;
  std::condition_variable second_start_changed;
  bool released = false;  // under second_starts_mutex
  std::vector<std::pair<std::string, std::vector<std::string>>> second_starts;  // under the mutex
  std::vector<std::thread::id> second_start_threads;                            // under the mutex
};

TEST_F(CoreTest, AnswersAnAdmittedCallWithTheExactReply) {
  auto answer = call("zv_cmd", R"({"path":"/a","n":[1,2]})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.kind, Kind::json);
  EXPECT_EQ(answer->response.body, R"({"n":[1,2],"path":"/a"})");
  EXPECT_EQ(handled, std::vector<std::string>{"zv_cmd"});
}

TEST_F(CoreTest, TakesNoArgumentsOrNullAsNoArguments) {
  // Both an empty body and "null" come to the handler as {}, so the echo is {}.
  EXPECT_EQ(call("zv_cmd", "")->response.body, "{}");
  EXPECT_EQ(call("zv_cmd", "null")->response.body, "{}");
}

TEST_F(CoreTest, RefusesBeforeTheHandlerRuns) {
  struct Case {
    const char* what;
    std::string command;
    std::string body;
    std::optional<std::string> origin;
    std::string webview;
    bool main_frame;
    std::string text;
  };
  const std::string local = "zenvora://localhost";
  const std::string site = "http://localhost:8099";
  // An opaque origin "null" is treated like no origin at all. The local origin must match exactly:
  // no other host, no port, no other scheme.
  Case cases[] = {
      {"no origin", "zv_cmd", "{}", std::nullopt, "main", true, "request without an origin"},
      {"opaque origin", "zv_cmd", "{}", "null", "main", true, "request without an origin"},
      {"opaque frame", "zv_cmd", "{}", "null", "main", false, "request without an origin"},
      {"not an origin", "zv_cmd", "{}", "no origin", "main", true,
       "request with an invalid origin"},
      {"name outside the table", "zv_other", "{}", site, "main", true,
       "command zv_other not allowed"},
      {"origin outside the table", "zv_cmd", "{}", "http://localhost:8098", "main", true,
       "command zv_cmd not allowed"},
      {"frame of another origin", "zv_cmd", "{}", "http://localhost:8098", "main", false,
       "command zv_cmd not allowed"},
      // The table admits local pages, but not as frames inside a remote page.
      {"local frame in the site's page", "zv_cmd", "{}", local, "main", false,
       "command zv_cmd not allowed"},
      {"local-looking host", "zv_cmd", "{}", "zenvora://localhost.evil", "main", true,
       "command zv_cmd not allowed"},
      {"local scheme on a port", "zv_cmd", "{}", "zenvora://localhost:1", "main", true,
       "command zv_cmd not allowed"},
      {"local host over https", "zv_cmd", "{}", "https://localhost", "main", true,
       "command zv_cmd not allowed"},
      {"unknown web view", "zv_cmd", "{}", local, "ghost", true,
       "request from an unknown web view"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.body, c.origin, c.webview, c.main_frame);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->response.kind, Kind::error) << c.what;
    EXPECT_EQ(answer->response.body, c.text) << c.what;
  }
  // No refusal reached the handler, so every check above runs before dispatch.
  EXPECT_TRUE(handled.empty());
}

// Arguments that are no object reach the handler as no arguments; only taking
// an argument refuses them, naming it.
TEST_F(CoreTest, RefusesArgumentsThatAreNoObjectOnlyWhenOneIsTaken) {
  struct Case {
    const char* body;
    const char* why;
  } cases[] = {
      {"[1,2]", "the arguments must be a JSON object"},
      {"5", "the arguments must be a JSON object"},
      {R"("text")", "the arguments must be a JSON object"},
      {"true", "the arguments must be a JSON object"},
      {R"({"path":"/a","x":"\ud800"})", "not JSON"},
      {R"({"path":"/a","x":"\udc00"})", "not JSON"},
      {R"({"path":"/a")", "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto ignored = call("zv_cmd", c.body);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->response.kind, Kind::json);
    EXPECT_EQ(ignored->response.body, "{}");
    auto taken = call("zv_path", c.body);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->response.kind, Kind::error);
    EXPECT_EQ(taken->response.body,
              "invalid args `path` for command `zv_path`: " + std::string(c.why));
    auto emitted = call(std::string(kEventEmit), c.body);
    ASSERT_TRUE(emitted);
    EXPECT_EQ(emitted->response.kind, Kind::error);
    EXPECT_EQ(emitted->response.body,
              "invalid args `event` for command `" + std::string(kEventEmit) + "`: " + c.why);
  }
  // An unknown extra key such as "x":[] does not stop `path` from being read.
  EXPECT_EQ(call("zv_path", R"({"path":"/a","x":[]})")->response.body, R"("/a")");
  EXPECT_TRUE(events("main").empty());
}

TEST_F(CoreTest, ServesAFrameOfThePagesOwnOrigin) {
  // A sub-frame of the page's own origin is served like the main frame.
  auto answer = call("zv_cmd", "{}", "http://localhost:8099", "main", false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.kind, Kind::json);
  EXPECT_EQ(handled, std::vector<std::string>{"zv_cmd"});
}

TEST_F(CoreTest, TakesExactlyTheLocalOriginAsLocal) {
  auto answer = call("zv_cmd", "{}", "zenvora://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.kind, Kind::json);
}

TEST_F(CoreTest, AnswersNotFoundWhenTheHandlerDeclines) {
  auto answer = call("zv_unhandled");
  EXPECT_EQ(answer->response.kind, Kind::error);
  EXPECT_EQ(answer->response.body, "command zv_unhandled not found");
}

TEST_F(CoreTest, RejectsACallWhoseRequestWasDroppedUnanswered) {
  auto pending = std::make_shared<std::optional<backend::IpcResponse>>();
  core->handle_ipc({"zv_keep", "{}", "http://localhost:8099", true, "main"},
                   [pending](backend::IpcResponse r) { *pending = std::move(r); });
  // While `kept` still holds the request, no answer is sent.
  platform->run_pending();
  EXPECT_FALSE(pending->has_value());
  ASSERT_EQ(kept.size(), 1u);
  CommandRequest copy = kept.front();
  kept.clear();
  platform->run_pending();
  EXPECT_FALSE(pending->has_value()) << "a copy still holds the request";
  { CommandRequest gone = std::move(copy); }
  platform->run_pending();
  ASSERT_TRUE(pending->has_value());
  EXPECT_EQ((*pending)->kind, Kind::error);
  EXPECT_EQ((*pending)->body, "command zv_keep ended without a reply");
}

TEST_F(CoreTest, FirstReplyWinsAndRepliesFromOtherThreadsArriveOnTheUiThread) {
  auto pending = std::make_shared<std::vector<backend::IpcResponse>>();
  auto threads = std::make_shared<std::vector<std::thread::id>>();
  core->handle_ipc({"zv_keep", "{}", "http://localhost:8099", true, "main"},
                   [pending, threads](backend::IpcResponse r) {
                     pending->push_back(std::move(r));
                     threads->push_back(std::this_thread::get_id());
                   });
  ASSERT_EQ(kept.size(), 1u);
  CommandRequest request = kept.front();
  // Both replies come from one other thread. The first, bytes, is kept and the later error is
  // ignored. Neither is delivered until the loop runs.
  std::thread([request] {
    request.reply_bytes(std::string("\0\1\2", 3));
    request.reply_error("too late");
  }).join();
  EXPECT_TRUE(pending->empty()) << "answered off the UI thread";
  platform->run_pending();
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].kind, backend::IpcResponse::Kind::bytes);
  EXPECT_EQ((*pending)[0].body, std::string("\0\1\2", 3));
  // The answer callback ran on the thread that pumps the loop, which is the test's thread.
  EXPECT_EQ((*threads)[0], std::this_thread::get_id());
  EXPECT_TRUE(request.replied());

  auto answer = call("zv_thread");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response.body, "\"from a thread\"");
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
}

TEST_F(CoreTest, ArgumentsAndStateAsCommandsTakeThem) {
  core->handle_ipc({"zv_keep", R"({"path":7,"name":"x"})", "http://localhost:8099", true, "main"},
                   [](backend::IpcResponse) {});
  ASSERT_EQ(kept.size(), 1u);
  const CommandRequest& r = kept.front();
  EXPECT_EQ(r.arg_string("name"), "x");
  // A key of the wrong JSON type names the expected and found types.
  EXPECT_EQ(r.arg_string("path").error(),
            "invalid args `path` for command `zv_keep`: expected a string, found number");
  EXPECT_EQ(r.arg_string("file").error(),
            "invalid args `file` for command `zv_keep`: missing required key file");
  ASSERT_TRUE(r.state<Managed>());
  EXPECT_EQ(r.state<Managed>()->get().value, 41);
  EXPECT_EQ(r.state<NotManaged>().error(),
            "invalid args `state` for command `zv_keep`: state Test::NotManaged is not managed");
  EXPECT_EQ(r.window_label(), "main");
  EXPECT_EQ(r.webview_label(), "main");
  EXPECT_FALSE(r.origin().is_local());
  EXPECT_EQ(origin_text(r.origin().url), "http://localhost:8099");
  EXPECT_EQ(r.app().version(), "1.2.3");
  // Replying here means the kept request does not end without a reply.
  r.reply_json("null");
}

TEST_F(CoreTest, MissingStateStopsTheProgramWithItsTypeName) {
  // The "threadsafe" style re-runs the test binary for the death test, which matters because the
  // core may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppHandle app(core);
  EXPECT_EQ(app.state<Managed>().value, 41);
  EXPECT_EQ(app.try_state<NotManaged>(), nullptr);
  // Asking for unmanaged state ends the process with code 101 and names the type. `try_state`
  // instead returns null.
  EXPECT_EXIT(app.state<NotManaged>(), ::testing::ExitedWithCode(101),
              "state\\(\\) called before manage\\(\\) for Test::NotManaged");
}

// --- events ------------------------------------------------------------------------

TEST_F(CoreTest, EventsReachListeningPagesUntilTheyNavigate) {
  AppHandle app(core);
  // A listen call is answered with its handler id.
  auto listen = call(std::string(kEventListen), R"({"event":"zv-download","handler":7})");
  ASSERT_EQ(listen->response.kind, Kind::json) << listen->response.body;
  EXPECT_EQ(listen->response.body, "7");

  ASSERT_TRUE(app.emit("zv-download", R"({"path":"/a b","exists":true})"));
  // An event nobody listens for still counts as emitted, but reaches no page.
  ASSERT_TRUE(app.emit("zv-launch", "null"));  // nobody listens
  platform->run_pending();
  ASSERT_EQ(events("main").size(), 1u);
  EXPECT_EQ(events("main")[0].event, "zv-download");
  // Handler ids reach the page as a JSON array text.
  EXPECT_EQ(events("main")[0].handler_ids, "[7]");
  EXPECT_EQ(events("main")[0].payload, R"({"path":"/a b","exists":true})");

  // A new page forgets the listeners of the old one.
  core->page_committed("main", "http://localhost:8099/other.html");
  ASSERT_TRUE(app.emit("zv-download", "1"));
  platform->run_pending();
  EXPECT_EQ(events("main").size(), 1u);
}

TEST_F(CoreTest, AnEmissionQueuedBeforeANavigationIsDropped) {
  AppHandle app(core);
  ASSERT_EQ(call(std::string(kEventListen), R"({"event":"e","handler":1})")->response.kind,
            Kind::json);
  // An emit from the UI thread is delivered at once. The one from another thread is queued, and
  // the navigation before the loop runs drops it.
  ASSERT_TRUE(app.emit("e", "1"));  // from the UI thread: delivered at once
  std::thread([app] { (void)app.emit("e", "2"); }).join();
  core->page_committed("main", "http://127.0.0.1:8099/");
  platform->run_pending();
  ASSERT_EQ(events("main").size(), 1u);
  EXPECT_EQ(events("main")[0].payload, "1");
}

TEST_F(CoreTest, OnlyThePageShownMayListen) {
  // A frame of another admitted origin inside the page, or the old page of a
  // web view that has already moved on: refused.
  core->page_committed("main", "http://localhost:8099/x");
  auto from_frame =
      call(std::string(kEventListen), R"({"event":"e","handler":1})", "zenvora://localhost");
  EXPECT_EQ(from_frame->response.kind, Kind::error);
  EXPECT_EQ(from_frame->response.body, "only the page shown in the web view may listen for events");
  core->page_committed("main", "zenvora://localhost/index.html");
  auto stale = call(std::string(kEventListen), R"({"event":"e","handler":1})");
  EXPECT_EQ(stale->response.kind, Kind::error);
  auto local =
      call(std::string(kEventListen), R"({"event":"e","handler":2})", "zenvora://localhost");
  EXPECT_EQ(local->response.kind, Kind::json);
}

TEST_F(CoreTest, ThePageShownHasTheOriginOfItsDocument) {
  // The engine's report of the document is what counts: a blob: or
  // about:blank document has its creator's origin, a sandboxed one none.
  // Until a report comes, the address gives it.
  struct Case {
    const char* url;
    std::optional<std::string> reported;
    const char* caller;
    bool listens;
  } cases[] = {
      {"http://localhost:8099/x", std::nullopt, "http://localhost:8099", true},
      {"blob:http://localhost:8099/0b5e", "http://localhost:8099", "http://localhost:8099", true},
      {"blob:http://127.0.0.1:8099/0b5e", "http://127.0.0.1:8099", "http://localhost:8099", false},
      {"about:blank", "http://localhost:8099", "http://localhost:8099", true},
      {"http://localhost:8099/x", "null", "http://localhost:8099", false},
      {"http://localhost:8099/x", "http://127.0.0.1:8099", "http://localhost:8099", false},
  };
  std::uint64_t handler = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (" reported " + c.reported.value_or("nothing")));
    core->page_committed("main", c.url);
    if (c.reported) core->document_shown("main", *c.reported);
    auto body = R"({"event":"e","handler":)" + std::to_string(handler++) + "}";
    auto listen = call(std::string(kEventListen), body, c.caller);
    EXPECT_EQ(listen->response.kind, c.listens ? Kind::json : Kind::error) << listen->response.body;
    // A frame of the caller's origin inside that document: served exactly
    // when the document may listen.
    auto from_frame = call("zv_cmd", "{}", c.caller, "main", false);
    EXPECT_EQ(from_frame->response.kind, c.listens ? Kind::json : Kind::error)
        << from_frame->response.body;
  }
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
  for (const Case& c : cases) {
    auto answer = call(std::string(c.command), c.body);
    EXPECT_EQ(answer->response.kind, Kind::error) << c.body;
    EXPECT_EQ(answer->response.body, c.error);
  }
}

TEST_F(CoreTest, PagesEmitToEveryoneOrToOneTarget) {
  AppHandle app(core);
  std::vector<std::string> native;
  // A listener in the program itself, next to the page's listener with handler 3.
  ListenerId id = app.listen("e", [&](const std::string& payload) { native.push_back(payload); });
  ASSERT_TRUE(open("side", "http://localhost:8099/side"));
  ASSERT_EQ(call(std::string(kEventListen), R"({"event":"e","handler":3})")->response.kind,
            Kind::json);

  EXPECT_EQ(call(std::string(kEventEmit), R"({"event":"e","payload":{"a":[1]}})")->response.body,
            "null");
  // A missing payload is delivered as "null".
  EXPECT_EQ(call(std::string(kEventEmit), R"({"event":"e"})")->response.body, "null");
  EXPECT_EQ(call(std::string(kEventEmitTo), R"({"target":"side","event":"e","payload":2})")
                ->response.body,
            "null");
  platform->run_pending();
  // Both emits reach the program's listener, while emit_to "side" does not. "side" gets nothing
  // because no page there listens.
  EXPECT_EQ(native, (std::vector<std::string>{R"({"a":[1]})", "null"}));
  ASSERT_EQ(events("main").size(), 2u);
  EXPECT_EQ(events("main")[1].handler_ids, "[3]");
  EXPECT_EQ(events("main")[1].payload, "null");
  EXPECT_TRUE(events("side").empty());

  // After both listeners are removed, the emit reaches neither the program nor the page.
  app.unlisten(id);
  ASSERT_EQ(call(std::string(kEventUnlisten), R"({"event":"e","handler":3})")->response.body,
            "null");
  ASSERT_TRUE(app.emit("e", "4"));
  platform->run_pending();
  EXPECT_EQ(native.size(), 2u);
  EXPECT_EQ(events("main").size(), 2u);
}

TEST_F(CoreTest, EmitRefusesBadNamesAndPayloads) {
  AppHandle app(core);
  // Names must be non-empty and must not contain spaces, while / : _ and - are allowed. Payloads
  // must be complete JSON, so "{" and "1);alert(1" are refused.
  EXPECT_FALSE(app.emit("", "null"));
  EXPECT_FALSE(app.emit("a b", "null"));
  EXPECT_FALSE(app.emit("e", "{"));
  EXPECT_FALSE(app.emit("e", "1);alert(1"));
  EXPECT_TRUE(app.emit("zv-download/x:y_z", "\"text\""));
}

// Arrays nested `depth` deep: [[...]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every level of a document costs a level of recursion when it is copied or
// written out; text deeper than the shell's limit is refused before parsing.
TEST_F(CoreTest, RefusesArgumentsNestedDeeperThanTheLimit) {
  AppHandle app(core);
  std::vector<std::string> native;
  app.listen("deep", [&](const std::string& payload) { native.push_back(payload); });
  ASSERT_EQ(call(std::string(kEventListen), R"({"event":"deep","handler":1})")->response.kind,
            Kind::json);
  struct Case {
    std::size_t depth;  // of the whole argument object
    bool admitted;
  } cases[] = {{511, true}, {512, true}, {513, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string args = R"({"a":)" + nested(c.depth - 1) + "}";
    auto echoed = call("zv_cmd", args);
    ASSERT_TRUE(echoed);
    const std::string emit_args = R"({"event":"deep","payload":)" + nested(c.depth - 1) + "}";
    auto emitted = call(std::string(kEventEmit), emit_args);
    ASSERT_TRUE(emitted);
    if (c.admitted) {
      EXPECT_EQ(echoed->response.kind, Kind::json);
      EXPECT_EQ(echoed->response.body, args);
      EXPECT_EQ(emitted->response.body, "null");
    } else {
      EXPECT_EQ(echoed->response.kind, Kind::error);
      EXPECT_EQ(echoed->response.body,
                "invalid args for command zv_cmd: nested deeper than 512 levels");
      EXPECT_EQ(emitted->response.kind, Kind::error);
      EXPECT_EQ(emitted->response.body,
                "invalid args for command event:emit: nested deeper than 512 levels");
    }
  }
  platform->run_pending();
  // Listeners receive only the payload, one level less than the arguments: 510 and 511 for the two
  // admitted cases.
  EXPECT_EQ(native, (std::vector<std::string>{nested(510), nested(511)}));
  ASSERT_EQ(events("main").size(), 2u);
  EXPECT_EQ(events("main")[1].handler_ids, "[1]");
  EXPECT_EQ(events("main")[1].payload, nested(511));
  EXPECT_EQ(std::ranges::count(handled, "zv_cmd"), 2) << "refused calls never reach the handler";

  // The program's own emissions are held to the same limit.
  EXPECT_TRUE(app.emit("deep", nested(512)));
  for (std::size_t depth : {513, 100000}) {
    auto refused = app.emit("deep", nested(depth));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the payload of event deep is nested deeper than 512 levels");
  }
}

// --- windows, loop, second start -------------------------------------------------------

TEST_F(CoreTest, WindowsByLabel) {
  AppHandle app(core);
  // Labels must be unique and must not contain a space.
  EXPECT_FALSE(open("main", "http://x/")) << "labels are unique";
  EXPECT_FALSE(open("bad label", "http://x/"));
  // The fake platform refuses to build this web view, and the failed window is not registered
  // under its label.
  auto failed = open("broken", "fail:");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot build the web view");
  EXPECT_FALSE(app.window("broken"));

  auto main = app.window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->is_webview());
  EXPECT_EQ(main->webview()->url(), "http://localhost:8099/page.html");
  ASSERT_TRUE(main->unminimize());
  // A call from another thread is queued, so both counts are checked after the loop has run.
  std::thread([w = *main] { (void)w.set_focus(); }).join();
  platform->run_pending();
  EXPECT_EQ(platform->windows.at("main")->unminimized, 1);
  EXPECT_EQ(platform->windows.at("main")->focused, 1);

  std::expected<void*, std::string> from_thread;
  // The native handle is refused off the UI thread but given on it.
  std::thread([&] { from_thread = main->native_handle(); }).join();
  EXPECT_FALSE(from_thread);
  EXPECT_EQ(main->native_handle(), platform->windows.at("main").get());

  // Once closed, the label is gone and the old handle refuses everything. Closing the last window
  // quits with code 0.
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
  // On the UI thread, a posted task runs inline before `post_to_ui` returns.
  ASSERT_TRUE(app.post_to_ui([&] { ran = true; }));
  EXPECT_TRUE(ran);
  // Exit is queued rather than done at once, and only the first exit code counts.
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
  // Each name is the identifier plus a suffix: -sim, -sic or -siw.
  EXPECT_EQ(platform->names->mutex, "com.zenvora.coretest-sim");
  EXPECT_EQ(platform->names->window_class, "com.zenvora.coretest-sic");
  EXPECT_EQ(platform->names->window_title, "com.zenvora.coretest-siw");
  std::string message = encode_second_start("/w", {"/bin/zenvora", "--action", "x", "a.pdf"});
  core->second_start(kSecondStartMessage, message);
  core->second_start(7, message);  // another kind: ignored
  // The legacy form separates fields with '|' and stops at the first NUL. Its first field is the
  // working folder, so "/v|p|b" gives folder "/v" and arguments p and b.
  core->second_start(kSecondStartLegacyMessage, std::string("/v|p|b\0junk", 11));
  // The callback runs on another thread, so the test waits for both records.
  ASSERT_EQ(wait_for_second_starts(2), 2u);
  std::lock_guard lock(second_starts_mutex);
  EXPECT_EQ(second_starts[0].first, "/w");
  EXPECT_EQ(second_starts[0].second,
            (std::vector<std::string>{"/bin/zenvora", "--action", "x", "a.pdf"}));
  EXPECT_EQ(second_starts[1].first, "/v");
  EXPECT_EQ(second_starts[1].second, (std::vector<std::string>{"p", "b"}));
}

TEST_F(CoreTest, ASecondStartThatTakesLongHoldsNeitherTheLoopNorTheOrder) {
  core->second_start(kSecondStartMessage, encode_second_start("/1", {"hold"}));
  // Both calls return while "/1" is held, so handling a start does not block the caller. The order
  // is still kept: "/2" must not be recorded first.
  core->second_start(kSecondStartMessage, encode_second_start("/2", {"next"}));
  // Both calls came back while the first start is still in the callback.
  {
    std::lock_guard lock(second_starts_mutex);
    EXPECT_TRUE(second_starts.empty()) << "the second start overtook the first";
  }
  release_second_starts();
  ASSERT_EQ(wait_for_second_starts(2), 2u);
  std::lock_guard lock(second_starts_mutex);
  EXPECT_EQ(second_starts[0].first, "/1");
  EXPECT_EQ(second_starts[1].first, "/2");
  // The callback never runs on the test's own thread, which is the one driving the loop.
  for (const auto& thread : second_start_threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(CoreTest, DataFoldersAreNamedAfterTheIdentifier) {
  AppHandle app(core);
  auto roaming = app.app_data_dir(), local = app.local_data_dir();
  ASSERT_TRUE(roaming && local);
  EXPECT_EQ(native_path::file_name(*roaming), "com.zenvora.coretest");
  EXPECT_EQ(native_path::file_name(*local), "com.zenvora.coretest");
  // The web view's profile sits in a "webview" folder inside the local data folder.
  EXPECT_EQ(platform->profile_dir, native_path::join(*local, "webview"));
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
  for (const Case& c : cases) {
    auto back = decode_second_start(kSecondStartMessage, encode_second_start(c.cwd, c.args));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->working_directory, c.cwd);
    EXPECT_EQ(back->args, c.args);
  }
  // The folder comes first, then each argument, all separated by NUL with no trailing NUL.
  EXPECT_EQ(encode_second_start("/w", {"a", "b"}), std::string("/w\0a\0b", 6));
  // Invalid UTF-8 becomes U+FFFD (EF BF BD): both the lone \xff and the cut-off \xc3.
  auto bad = decode_second_start(kSecondStartMessage, std::string("/\xff\0a\xc3", 5));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->working_directory, "/\xEF\xBF\xBD");
  EXPECT_EQ(bad->args, std::vector<std::string>{"a\xEF\xBF\xBD"});
  auto empty = decode_second_start(kSecondStartMessage, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->working_directory, "");
  EXPECT_TRUE(empty->args.empty());
  // A message of an unknown kind is refused.
  EXPECT_FALSE(decode_second_start(1544, "x"));
}

// A message is held to what a real start could have sent: its folder to the
// length of a folder, its arguments to what a command line carries, each
// argument with its NUL and the system's own cost of one.
TEST(SecondStartMessage, FitsACommandLineOrIsRefused) {
  // From the cases, the folder may be up to 4 bytes, and each argument costs its length + 1 + 2
  // out of 20. For example, four "ab" cost 4 x 5 = 20 and fit, while "abc" as the last makes 21.
  // Six empty arguments cost 18, seven cost 21. A trailing '|' adds an empty fifth argument.
  // `max_second_start_message` gives 24, which equals 4 + 20.
  const CommandLineLimits limits{4, 20, 2};
  struct Case {
    std::uint32_t kind;
    std::string data;
    bool fits;
  } cases[] = {
      {kSecondStartMessage, encode_second_start("/abc", {"ab", "ab", "ab", "ab"}), true},
      {kSecondStartMessage, encode_second_start("/abc", {"ab", "ab", "ab", "abc"}), false},
      {kSecondStartMessage, encode_second_start("/abc", {"", "", "", "", "", ""}), true},
      {kSecondStartMessage, encode_second_start("/abc", {"", "", "", "", "", "", ""}), false},
      {kSecondStartMessage, encode_second_start("/abcd", {}), false},
      {kSecondStartMessage, encode_second_start("", {"12345678901234567"}), true},
      {kSecondStartMessage, encode_second_start("", {"123456789012345678"}), false},
      {kSecondStartLegacyMessage, "/abc|ab|ab|ab|ab", true},
      {kSecondStartLegacyMessage, "/abc|ab|ab|ab|ab|", false},
      {kSecondStartLegacyMessage, std::string("/abc|ab\0|||||||", 15), true},  // ends at the NUL
      {7, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits_command_line(c.kind, c.data, limits), c.fits) << c.kind << " " << c.data;
  }
  EXPECT_EQ(max_second_start_message(limits), 24u);

  // Two million empty arguments are more than this system's start carries.
  const CommandLineLimits host{131072, 2097152, 8};
  // Each empty argument costs 1 + 8 = 9. Two million therefore cost 18,000,000, above 2,097,152,
  // while 200,000 cost 1,800,000 and fit.
  EXPECT_FALSE(fits_command_line(kSecondStartMessage, "/w" + std::string(2000000, '\0'), host));
  EXPECT_TRUE(fits_command_line(kSecondStartMessage, "/w" + std::string(200000, '\0'), host));
}

TEST(Assets, ServeTheFileOrTheIndex) {
  // A missing path, "/" or "" falls back to /index.html, and the MIME type follows the served
  // file's extension. Without an index.html, a missing file is refused.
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
  for (const Case& c : cases) {
    auto found = find_asset(assets, c.path);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->path, c.served) << c.path;
    EXPECT_EQ(found->mime_type, c.type) << c.path;
  }
  EXPECT_FALSE(find_asset(AssetTable{{"/a.html", "A"}}, "/b.html"));
}

}  // namespace
}  // namespace zv::shell
