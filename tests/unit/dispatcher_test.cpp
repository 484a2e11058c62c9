// What a page's call through the program's dispatcher gets back for the
// argument value it sent.
#include "unit/dispatcher_fixture.h"

namespace zv::app {
namespace {

// Values that JSON.stringify makes of what a page may pass: a command that
// takes nothing from the page answers each of them as it answers no value.
const char* const kArgumentValues[] = {
    "[1,2]",         "5", R"("text")", "false", R"({"x":"\ud800"})", R"({"path":"\udc00"})",
    R"(["\ud800"])",
};

TEST_F(DispatcherTest, CommandsWithoutArgumentsAnswerWhateverArgumentCame) {
  records->records.push_back({"/d/a.pdf", "a.pdf", 7, true});
  struct Command {
    const char* name;
    Kind kind;
    std::string reply;
  } commands[] = {
      {"zv_app_info", Kind::json, R"({"version":"3.9.4"})"},
      {"zv_take_launches", Kind::json, "[]"},
      // The record's file is gone, so the listed copy says so.
      {"zv_list_downloads", Kind::json,
       R"([{"path":"/d/a.pdf","name":"a.pdf","time":7,"exists":false}])"},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    for (const char* args : kArgumentValues) {
      SCOPED_TRACE(args);
      auto answer = call(command.name, args);
      EXPECT_EQ(answer.kind, command.kind);
      EXPECT_EQ(answer.body, command.reply);
    }
  }
}

TEST_F(DispatcherTest, ACommandWithAPathRefusesArgumentsThatAreNoObject) {
  for (const char* args : kArgumentValues) {
    SCOPED_TRACE(args);
    const bool parses = std::string_view(args).find("\\ud") == std::string_view::npos;
    auto answer = call("zv_read_file", args);
    EXPECT_EQ(answer.kind, Kind::error);
    EXPECT_EQ(answer.body, std::string("invalid args `path` for command `zv_read_file`: ") +
                               (parses ? "the arguments must be a JSON object" : "not JSON"));
  }
}

// The depth limit holds before any command is chosen.
TEST_F(DispatcherTest, TheDepthLimitHoldsForACommandWithoutArguments) {
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  auto answer = call("zv_app_info", deep);
  EXPECT_EQ(answer.kind, Kind::error);
  EXPECT_EQ(answer.body, "invalid args for command zv_app_info: nested deeper than 512 levels");
  const std::string at_limit = std::string(512, '[') + std::string(512, ']');
  EXPECT_EQ(call("zv_app_info", at_limit).body, R"({"version":"3.9.4"})");
}

}  // namespace
}  // namespace zv::app
