/*
 * Tests the launch argument parsing, the queue of launches handed to the page as JSON, and reads
 * limited to files that arrived by launch. parse_launch turns arguments and a working folder into
 * an action and files, enqueue_launch records them in a LaunchState, take_launches_json empties
 * the queue, and read_launched_file reads only paths the state holds.
 */
#include "app/launch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "launched_file.h"
#include "test_support.h"

namespace zv::app {
namespace {

// A working folder with two files, a folder and a file named "-".
class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.pdf", "b.docx", "-"}) write(name, name);
    std::filesystem::create_directory(dir_.path() / "sub");
  }
  void write(const std::string& name, std::string_view bytes) {
    std::ofstream(dir_.path() / test::fs_path(name), std::ios::binary) << bytes;
  }
  // Expected paths are joined with the host's separator, so the same cases hold on both systems.
  std::string in_dir(std::string_view name) const { return native_path::join(dir_.text(), name); }
  test::ScratchDir dir_;
};

TEST_F(LaunchTest, WalksTheArguments) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string action;
    std::vector<std::string> names;  // expected file names, in order
  };
  // The rules the cases trace: the word after --action is always the action, even when it starts
  // with dashes or is empty; the last --action wins; a trailing --action is dropped and the action
  // stays open; other dashed words are skipped, but a lone dash is a file; the first argument is
  // the program and never a file.
  const Case cases[] = {
      {"nothing but the program", {"Zenvora"}, "", {}},
      {"a relative path", {"Zenvora", "a.pdf"}, "open", {"a.pdf"}},
      {"an action and two files",
       {"Zenvora", "--action", "pdf-merge", "a.pdf", "b.docx"},
       "pdf-merge",
       {"a.pdf", "b.docx"}},
      {"the second action wins",
       {"Zenvora", "--action", "x", "a.pdf", "--action", "y"},
       "y",
       {"a.pdf"}},
      {"a trailing --action is ignored", {"Zenvora", "a.pdf", "--action"}, "open", {"a.pdf"}},
      {"the action may look like an option",
       {"Zenvora", "--action", "--a.pdf", "a.pdf"},
       "--a.pdf",
       {"a.pdf"}},
      {"an empty action", {"Zenvora", "--action", "", "a.pdf"}, "", {"a.pdf"}},
      {"options are ignored",
       {"Zenvora", "--", "--a.pdf", "--verbose", "a.pdf"},
       "open",
       {"a.pdf"}},
      {"a single dash is a path", {"Zenvora", "-"}, "open", {"-"}},
      {"folders and missing files do not count",
       {"Zenvora", "sub", "missing.pdf", "", "."},
       "",
       {}},
      {"the same file twice is listed twice",
       {"Zenvora", "a.pdf", "a.pdf"},
       "open",
       {"a.pdf", "a.pdf"}},
      {"the program path itself is skipped", {"a.pdf"}, "", {}},
  };
  for (const auto& c : cases) {
    auto launch = parse_launch(c.args, dir_.text());
    // A case with no files expects no Launch at all, so its action is never compared.
    if (c.names.empty()) {
      EXPECT_FALSE(launch.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(launch.has_value()) << c.what;
    EXPECT_EQ(launch->action, c.action) << c.what;
    ASSERT_EQ(launch->files.size(), c.names.size()) << c.what;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(launch->files[i].path, in_dir(c.names[i])) << c.what;
      EXPECT_EQ(launch->files[i].name, c.names[i]) << c.what;
    }
  }
}

TEST_F(LaunchTest, AbsolutePathStandsAloneAndEmptyFolderTakesThePathAsItIs) {
  std::string absolute = in_dir("b.docx");
  auto launch = parse_launch({"Zenvora", absolute}, native_path::join(dir_.text(), "sub"));
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->files[0].path, absolute);

  launch = parse_launch({"Zenvora", absolute}, "");
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->files[0].path, absolute);
}

TEST_F(LaunchTest, QueuedLaunchesAreTakenOnceOldestFirst) {
  LaunchState state;
  EXPECT_EQ(take_launches_json(state), "[]");
  enqueue_launch(state, *parse_launch({"Zenvora", "a.pdf"}, dir_.text()));
  enqueue_launch(
      state, *parse_launch({"Zenvora", "--action", "pdf-merge", "a.pdf", "b.docx"}, dir_.text()));
  std::string expected = "[";
  append_launch_json(expected, Launch{"open", {{in_dir("a.pdf"), "a.pdf"}}});
  expected += ',';
  append_launch_json(
      expected, Launch{"pdf-merge", {{in_dir("a.pdf"), "a.pdf"}, {in_dir("b.docx"), "b.docx"}}});
  expected += ']';
  // The two launches come out in the order they were enqueued, joined by a comma inside one array.
  EXPECT_EQ(take_launches_json(state), expected);
  // Taking empties the queue, while the opened files stay held for later reads.
  EXPECT_EQ(take_launches_json(state), "[]");
  EXPECT_EQ(state.opened_files.size(), 2u);  // a.pdf arrived twice, held once
}

TEST(LaunchJson, EscapesPathsAsTheRecordsDo) {
  std::string out;
  // Backslashes and quotes in both the path and the name are escaped with a backslash in the JSON
  // output.
  append_launch_json(out, Launch{"open", {{"C:\\x\\\"q\".pdf", "\"q\".pdf"}}});
  EXPECT_EQ(out, R"({"action":"open","files":[{"path":"C:\\x\\\"q\".pdf","name":"\"q\".pdf"}]})");
}

TEST_F(LaunchTest, ReadsOnlyFilesThatArrivedAndReportsReadErrors) {
  LaunchState state;
  // The length 12 is given so that the leading NUL byte and everything after it are kept; a plain
  // literal would stop at the NUL.
  std::string content("\x00\x01\xff binary\r\n", 12);
  write("a.pdf", content);
  enqueue_launch(state, *parse_launch({"Zenvora", "a.pdf"}, dir_.text()));

  auto bytes = read_launched_file(state, in_dir("a.pdf"));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, content);

  EXPECT_EQ(read_launched_file(state, in_dir("b.docx")).error(),
            "Bu dosya sağ tık menüsünden açılmadı.");

  // Removing the file leaves it held in the state: the read is allowed but fails, and the system's
  // error text ends the message.
  std::filesystem::remove(dir_.path() / "a.pdf");
  auto gone = read_launched_file(state, in_dir("a.pdf"));
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("Dosya okunamadı: ")) << gone.error();
  EXPECT_TRUE(gone.error().ends_with(" (os error 2)")) << gone.error();

  // The file is read anew on each call, so content written after the launch is what comes back.
  write("a.pdf", "back");
  EXPECT_EQ(read_launched_file(state, in_dir("a.pdf")).value_or(""), "back");
}

}  // namespace
}  // namespace zv::app
