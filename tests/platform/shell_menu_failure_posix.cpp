// A registration that meets a key it cannot write, on the host's store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/shell_menu.h"
#include "base/error_text.h"
#include "platform/shell_notify.h"
#include "registry_fixture.h"
#include "unit/dispatcher_fixture.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;
using test::expected_menu_tree;
using test::kAssociations;
using test::read_tree;
using test::RegistryTree;

constexpr std::string_view kOld = "C:\\Eski\\Zenvora.exe";
constexpr std::string_view kNew = "C:\\Yeni\\Zenvora.exe";

fs::path png_shell_folder() {
  return fs::path(std::getenv("XDG_CONFIG_HOME")) / "zenvora-registry" / "HKEY_CURRENT_USER" /
         "Software" / "Classes" / "SystemFileAssociations" / ".png" / "shell";
}

// Two ways to make ".png\shell" refuse its new subkey: a file where the key's
// folder belongs (works for root too), and a folder without write permission.
struct Blocker {
  const char* name;
  int code;
  void (*block)();
};

const Blocker kBlockers[] = {
    {"file in the way", EEXIST,
     [] {
       fs::remove_all(png_shell_folder());
       std::ofstream(png_shell_folder()) << "not a key";
     }},
    {"read-only key", EACCES,
     [] {
       fs::remove_all(png_shell_folder() / "Zenvora");
       ::chmod(png_shell_folder().c_str(), 0500);
     }},
};

void PrintTo(const Blocker& blocker, std::ostream* out) { *out << blocker.name; }

class ShellMenuFailureTest : public testing::TestWithParam<Blocker> {
 protected:
  test::RegistrySandbox sandbox_;
};

TEST_P(ShellMenuFailureTest, StopsAtTheFirstFailureWithTheSystemsText) {
  const Blocker& blocker = GetParam();
  if (blocker.code == EACCES && ::geteuid() == 0) GTEST_SKIP() << "root ignores permissions";

  ASSERT_TRUE(register_shell(kOld));
  blocker.block();
  auto before = platform::associations_changed_count();

  auto result = register_shell(kNew);
  ::chmod(png_shell_folder().c_str(), 0700);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, blocker.code);
  EXPECT_EQ(result.error().text, format_os_error(std::strerror(blocker.code), blocker.code));
  EXPECT_EQ(platform::associations_changed_count(), before);

  // .pdf, .jpg and .jpeg are done; .png has nothing; the rest keep the old path.
  RegistryTree old_tree = expected_menu_tree(kOld);
  RegistryTree new_tree = expected_menu_tree(kNew);
  RegistryTree expected;
  for (const auto& [path, values] : new_tree) {
    std::string extension = path.substr(0, path.find('\\'));
    if (extension == ".pdf" || extension == ".jpg" || extension == ".jpeg") {
      expected[path] = values;
    } else if (extension != ".png") {
      expected[path] = old_tree[path];
    }
  }
  expected[".png"];
  if (blocker.code == EACCES) expected[".png\\shell"];
  EXPECT_EQ(read_tree(kAssociations), expected);
}

INSTANTIATE_TEST_SUITE_P(Blockers, ShellMenuFailureTest, testing::ValuesIn(kBlockers),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ' || c == '-') c = '_';
                           }
                           return name;
                         });

// The page's call: the system's error text is the whole reply, no prefix.
class RegisterShellCommandTest : public DispatcherTest {
 protected:
  test::RegistrySandbox sandbox_;
};

TEST_F(RegisterShellCommandTest, AFailureRepliesTheSystemsTextAlone) {
  auto answer = call("zv_register_shell", "{}");
  ASSERT_EQ(answer.kind, Kind::json) << answer.body;
  EXPECT_EQ(answer.body, "null");
  kBlockers[0].block();
  answer = call("zv_register_shell", "{}");
  EXPECT_EQ(answer.kind, Kind::error);
  EXPECT_EQ(answer.body, "File exists (os error 17)");
}

}  // namespace
}  // namespace zv::app
