// The program's dispatcher behind the shell core and the program's own
// permission table, with a backend that has no engine: a page's call as the
// admitted site makes it, and what it gets back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/launch.h"
#include "config/app_context.h"
#include "downloads/records.h"
#include "shell/fake_platform.h"

namespace zv::app {

using Kind = shell::backend::IpcResponse::Kind;

// Starts the shell core with the program's context and dispatcher, the
// managed state of `parts` and the engine-less platform, with the main
// window on the admitted local site; null after a failure (reported).
inline std::shared_ptr<shell::detail::Core> start_dispatcher_core(
    shell::detail::BuilderParts parts, shell::test::FakePlatform*& platform) {
  auto context = config::app_context();
  EXPECT_TRUE(context) << context.error();
  if (!context) return nullptr;
  parts.command_handler = command_dispatcher;
  auto owned = std::make_unique<shell::test::FakePlatform>();
  platform = owned.get();
  auto core = std::make_shared<shell::detail::Core>(std::move(*context), std::move(parts),
                                                    std::move(owned));
  EXPECT_TRUE(core->start());
  shell::WindowSettings settings;
  settings.label = "main";
  settings.url = "http://localhost:8099/";
  EXPECT_TRUE(core->create_window(settings));
  return core;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::detail::BuilderParts parts;
    parts.states.emplace(std::type_index(typeid(LaunchState)), launches);
    parts.states.emplace(std::type_index(typeid(downloads::DownloadState)), records);
    core = start_dispatcher_core(std::move(parts), platform);
    ASSERT_TRUE(core);
  }

  void TearDown() override {
    if (platform != nullptr) platform->run_pending();
  }

  shell::backend::IpcResponse call(std::string command, std::string args) {
    std::optional<shell::backend::IpcResponse> answer;
    core->handle_ipc({std::move(command), std::move(args), "http://localhost:8099", true, "main"},
                     [&answer](shell::backend::IpcResponse r) { answer = std::move(r); });
    platform->run_pending();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(shell::backend::IpcResponse{Kind::error, "no answer", {}});
  }

  std::shared_ptr<LaunchState> launches = std::make_shared<LaunchState>();
  std::shared_ptr<downloads::DownloadState> records = std::make_shared<downloads::DownloadState>();
  shell::test::FakePlatform* platform = nullptr;
  std::shared_ptr<shell::detail::Core> core;
};

}  // namespace zv::app
