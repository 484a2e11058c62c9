// The host's registry store: where it lives, the classes root, odd key names,
// atomic and concurrent writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "registry_fixture.h"
#include "test_support.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for the fixture's lifetime.
class ScopedEnv {
 public:
  // The old value is saved before anything changes. A null value unsets the variable, which lets a
  // case test its absence rather than an empty setting.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name passed in must outlive the object. Every caller here
  // passes a literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// Lists every entry below top, directories and files alike, at any depth.
std::vector<fs::path> files_below(const fs::path& top) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(top)) out.push_back(entry.path());
  return out;
}

// Creates the key and any missing parents, then writes the string value "v". Returns false if
// either step fails.
bool write_value(RegistryRoot root, std::string_view path, std::string_view text) {
  auto key = create_registry_key(root, path);
  return key && key->set_string("v", text);
}

// Failures come back as "<error text>" instead of stopping the test, so one EXPECT_EQ can compare
// a value or an expected error.
std::string read_value(RegistryRoot root, std::string_view path) {
  auto key = open_registry_key(root, path);
  if (!key) return "<" + key.error().text + ">";
  auto text = key->read_text("v");
  return text ? *text : "<" + text.error().text + ">";
}

// HOME points into the scratch folder, so the fallback ".config" store is also created there and
// then removed.
TEST(RegistryStore, LivesInTheConfigFolderOrElseInDotConfig) {
  test::ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path config = scratch.path() / "config";
  ScopedEnv home_env("HOME", home.c_str());
  struct Case {
    const char* xdg;
    fs::path store;
  };
  // The unset, empty and relative settings all fall back to HOME/.config.
  const Case cases[] = {
      {config.c_str(), config / "zenvora-registry"},
      {nullptr, home / ".config" / "zenvora-registry"},
      {"", home / ".config" / "zenvora-registry"},
      {"relative/config", home / ".config" / "zenvora-registry"},  // only absolute paths count
  };
  for (const Case& c : cases) {
    // The variable is scoped to the loop iteration, so it is restored before the next case sets
    // it.
    ScopedEnv xdg_env("XDG_CONFIG_HOME", c.xdg);
    ASSERT_TRUE(write_value(RegistryRoot::current_user, "Software\\ZenvoraTest", "here"));
    // Each part of the key path becomes a directory below a folder named after the root.
    EXPECT_TRUE(fs::is_directory(c.store / "HKEY_CURRENT_USER" / "Software" / "ZenvoraTest"))
        << c.store;
    EXPECT_EQ(read_value(RegistryRoot::current_user, "Software\\ZenvoraTest"), "here");
    // Removing the store stops the next case's directory check from being met by folders left over
    // from an earlier case, since three cases share one store.
    fs::remove_all(c.store);
  }
}

class RegistryStoreTest : public testing::Test {
 protected:
  // config_ is declared before xdg_, so it is constructed first and its path exists when xdg_
  // reads it. It is also destroyed after xdg_ has restored the variable.
  RegistryStoreTest() : xdg_("XDG_CONFIG_HOME", config_.path().c_str()) {}
  fs::path store() const { return config_.path() / "zenvora-registry"; }

  test::ScratchDir config_;
  ScopedEnv xdg_;
};

TEST_F(RegistryStoreTest, ClassesRootReadsTheUsersClassesBeforeTheMachinesPart) {
  // Fill the machine-wide part by writing the user's part and renaming it.
  ASSERT_TRUE(write_value(RegistryRoot::current_user, "Software\\Classes\\Both\\shell", "machine"));
  ASSERT_TRUE(write_value(RegistryRoot::current_user, "Software\\Classes\\MachineOnly", "machine"));
  // Moving the user's folder to HKEY_LOCAL_MACHINE turns the values written so far into the
  // machine part. The next writes recreate the user's folder from scratch.
  fs::rename(store() / "HKEY_CURRENT_USER", store() / "HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(write_value(RegistryRoot::current_user, "Software\\Classes\\Both\\shell", "user"));
  ASSERT_TRUE(write_value(RegistryRoot::classes_root, "UserOnly", "user"));

  // The lookup ignores letter case, and the user's value wins over the machine's "machine".
  EXPECT_EQ(read_value(RegistryRoot::classes_root, "both\\SHELL"), "user");
  EXPECT_EQ(read_value(RegistryRoot::classes_root, "MachineOnly"), "machine");
  EXPECT_EQ(read_value(RegistryRoot::current_user, "Software\\Classes\\UserOnly"), "user");
  // The machine part is seen only through classes_root, not below current_user.
  EXPECT_EQ(read_value(RegistryRoot::current_user, "Software\\Classes\\MachineOnly"),
            "<No such file or directory (os error 2)>");
  EXPECT_EQ(read_value(RegistryRoot::classes_root, "Nowhere"),
            "<No such file or directory (os error 2)>");

  // Deleting through the classes root touches only the user's part.
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::classes_root, "Both"));
  // Once the user's Both is deleted, the lookup falls back to the machine's copy, which survives.
  EXPECT_EQ(read_value(RegistryRoot::classes_root, "Both\\shell"), "machine");
}

TEST_F(RegistryStoreTest, KeyNamesThatLookLikePathsStayInsideTheStore) {
  // These are names that look like path parts, percent sequences or a trailing "%". Each must
  // round-trip as an ordinary key name.
  const std::string names[] = {"..", ".", "a/b", "%values", "%2F", "%tmp-x", "100%", "..."};
  for (const std::string& name : names) {
    std::string path = "Software\\ZenvoraTest\\" + name;
    ASSERT_TRUE(write_value(RegistryRoot::current_user, path, name)) << name;
  }
  for (const std::string& name : names) {
    EXPECT_EQ(read_value(RegistryRoot::current_user, "Software\\ZenvoraTest\\" + name), name);
  }
  auto parent = open_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest");
  ASSERT_TRUE(parent);
  auto listed = parent->subkey_names();
  ASSERT_TRUE(listed);
  std::sort(listed->begin(), listed->end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*listed, expected);
  // The config folder holds only the store, so no name such as ".." created anything beside it.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(config_.path()), {}),
            std::vector<fs::path>{store()});
  // None of the children's "v" values appear on the parent.
  EXPECT_EQ(parent->value_names(), std::vector<std::string>{});
}

TEST_F(RegistryStoreTest, EmptyKeyNamesAreRefused) {
  // Each path has an empty part: a doubled separator, a leading one, a trailing one, or nothing
  // but a separator.
  for (const char* path : {"Software\\\\x", "\\Software", "Software\\", "\\"}) {
    auto key = create_registry_key(RegistryRoot::current_user, path);
    ASSERT_FALSE(key) << path;
    EXPECT_EQ(key.error().text, "Invalid argument (os error 22)");
  }
}

// After several value writes and a tree deletion, no entry anywhere below the store may still have
// "%tmp" in its name.
TEST_F(RegistryStoreTest, WritesLeaveNoTemporaryFiles) {
  auto key = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\k");
  ASSERT_TRUE(key);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(key->set_string("v" + std::to_string(i), "x"));
  ASSERT_TRUE(create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\gone\\x"));
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::current_user, "Software\\ZenvoraTest\\gone"));
  for (const fs::path& path : files_below(store())) {
    EXPECT_EQ(path.filename().string().find("%tmp"), std::string::npos) << path;
  }
}

// Eight threads, each with its own handle, write 25 distinct names into one key. 8 * 25 = 200
// names must remain.
TEST_F(RegistryStoreTest, ConcurrentWritersLoseNoValue) {
  constexpr int kThreads = 8;
  constexpr int kValues = 25;
  ASSERT_TRUE(create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest"));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      auto key = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest");
      // A failed create ends the loop without writing, and the final count then shows the missing
      // values.
      for (int i = 0; key && i < kValues; ++i) {
        (void)key->set_string("t" + std::to_string(t) + "-" + std::to_string(i), "x");
      }
    });
  }
  // All threads are joined before the key is read, so the count sees every finished write.
  for (auto& thread : threads) thread.join();
  auto key = open_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest");
  ASSERT_TRUE(key);
  auto names = key->value_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), static_cast<size_t>(kThreads * kValues));
}

}  // namespace
}  // namespace zv::platform
