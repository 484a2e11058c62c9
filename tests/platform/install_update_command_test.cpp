// zv_install_update through the program's dispatcher, with its download and
// start replaced: what the page gets once the installer has started, and
// that the program is asked to end before the reply reaches it.
#include <atomic>
#include <chrono>
#include <mutex>

#include "app/site.h"
#include "services/installer_update.h"
#include "test_support.h"
#include "unit/dispatcher_fixture.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;

// The dispatcher behind the shell core, as DispatcherTest has it, with the
// update's steps managed by the test.
class InstallUpdateCommand : public ::testing::Test {
 protected:
  void start_core(services::InstallerSteps steps) {
    shell::detail::BuilderParts parts;
    parts.states.emplace(std::type_index(typeid(services::InstallerSteps)),
                         std::make_shared<services::InstallerSteps>(std::move(steps)));
    core = start_dispatcher_core(std::move(parts), platform);
    ASSERT_TRUE(core);
  }

  // The page's call; the UI thread's work runs here until the reply comes.
  // Whether the exit had been asked for when the reply was handled.
  std::pair<shell::backend::IpcResponse, bool> call() {
    std::optional<shell::backend::IpcResponse> answer;
    bool quit_before_reply = false;
    core->handle_ipc({"zv_install_update", "{}", "http://localhost:8099", true, "main"},
                     [&](shell::backend::IpcResponse r) {
                       quit_before_reply = platform->quit_requested();
                       answer = std::move(r);
                     });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answer && std::chrono::steady_clock::now() < deadline) platform->run_pending(50ms);
    EXPECT_TRUE(answer.has_value());
    return {answer.value_or(shell::backend::IpcResponse{Kind::error, "no answer", {}}),
            quit_before_reply};
  }

  void TearDown() override {
    if (platform != nullptr) platform->run_pending();
  }

  shell::test::FakePlatform* platform = nullptr;
  std::shared_ptr<shell::detail::Core> core;
};

TEST_F(InstallUpdateCommand, RepliesNullOnlyOnceTheInstallerStartedAndTheExitWasAsked) {
  test::ScratchDir dir;
  const std::string installer = dir.file("Zenvora-Kurulum.exe");
  ASSERT_TRUE(platform::write_file(installer, "MZ"));
  struct Case {
    const char* name;
    std::optional<std::string> download_error;
    std::optional<std::string> start_error;
    Kind kind;
    std::string reply;
    bool exits;
  };
  const Case cases[] = {
      {"started", std::nullopt, std::nullopt, Kind::json, "null", true},
      {"the start failed", std::nullopt, "Kurulum başlatılamadı: x (os error 5)", Kind::error,
       "Kurulum başlatılamadı: x (os error 5)", false},
      {"the download failed", "İndirilen dosya bir kurulum dosyası değil.", std::nullopt,
       Kind::error, "İndirilen dosya bir kurulum dosyası değil.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<std::string> downloads, starts;
    services::InstallerSteps steps;
    steps.download =
        [&](std::string_view site) -> std::expected<platform::OpenedFile, std::string> {
      std::lock_guard lock(mutex);
      downloads.emplace_back(site);
      if (c.download_error) return std::unexpected(*c.download_error);
      return platform::hold_file(installer);
    };
    steps.start = [&](const platform::OpenedFile& file) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      starts.push_back(file.path());
      if (c.start_error) return std::unexpected(*c.start_error);
      return {};
    };
    start_core(std::move(steps));
    if (HasFatalFailure()) return;
    auto [answer, quit_before_reply] = call();
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.body, c.reply);
    std::lock_guard lock(mutex);
    EXPECT_EQ(downloads, std::vector<std::string>{site_url()});
    EXPECT_EQ(starts,
              c.download_error ? std::vector<std::string>{} : std::vector<std::string>{installer});
    EXPECT_EQ(quit_before_reply, c.exits);
    EXPECT_EQ(platform->quit_requested(), c.exits);
    if (c.exits) {
      EXPECT_EQ(platform->exit_code(), 0);
    }
    platform->run_pending();
    core.reset();
    platform = nullptr;  // it went with the core
  }
}

}  // namespace
}  // namespace zv::app
