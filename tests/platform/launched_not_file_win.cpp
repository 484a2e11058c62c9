// A launched path that names no file on disk when the page reads it: a
// named pipe, a device, a folder put where the file was. Each read runs
// beside a read of an ordinary launched file; a read that waited on the pipe
// is released by closing the pipe's server end.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "launched_file.h"
#include "platform/errors.h"
#include "platform/win32_win.h"
#include "test_support.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;

std::string refusal(DWORD code) { return "Dosya okunamadı: " + platform::os_error_text(code); }

TEST(LaunchedNotAFileWin, RefusedAtOnceWhileAnotherReadIsAnswered) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "ok.pdf") << "ok.pdf";
  std::ofstream(dir.path() / "folder.pdf") << "folder.pdf";
  LaunchState state;
  auto launch = parse_launch({"Zenvora", "ok.pdf", "folder.pdf"}, dir.text());
  ASSERT_TRUE(launch.has_value());
  ASSERT_EQ(launch->files.size(), 2u);
  // Paths that no start could name as files, as if they had been files then.
  const std::string pipe = "\\\\.\\pipe\\" + test::unique_name("zv-launched");
  const std::string device = "\\\\.\\NUL";
  launch->files.push_back({pipe, ""});
  launch->files.push_back({device, "NUL"});
  enqueue_launch(state, std::move(*launch));
  std::filesystem::remove(dir.path() / "folder.pdf");
  std::filesystem::create_directory(dir.path() / "folder.pdf");

  // The pipe's server, waiting for a client; it never writes.
  HANDLE server =
      CreateNamedPipeW(platform::wide(pipe).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << platform::last_os_error_text();
  OVERLAPPED connect{};
  connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ConnectNamedPipe(server, &connect);

  const struct {
    std::string path;
    std::string error;
  } cases[] = {{pipe, refusal(ERROR_NOT_SUPPORTED)},
               {device, refusal(ERROR_NOT_SUPPORTED)},
               {dir.file("folder.pdf"), refusal(ERROR_ACCESS_DENIED)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    auto special = on_thread([&] { return read_outcome(state, c.path); });
    auto other = on_thread([&] { return read_outcome(state, dir.file("ok.pdf")); });
    const bool other_answered = other.wait_until(start + 1s) == std::future_status::ready;
    const bool refused_at_once = special.wait_until(start + 1s) == std::future_status::ready;
    if (!refused_at_once && server != INVALID_HANDLE_VALUE) {
      // Ends the waiting read.
      CancelIoEx(server, nullptr);
      CloseHandle(server);
      server = INVALID_HANDLE_VALUE;
    }
    ASSERT_EQ(special.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(refused_at_once) << "the read waited";
    EXPECT_TRUE(other_answered) << "the other read waited";
    EXPECT_EQ(special.get(), c.error);
    EXPECT_EQ(other.get(), "6 bytes");
  }
  if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  CloseHandle(connect.hEvent);
}

TEST(LaunchedNotAFileWin, GrowingFileGivesItsBytesAtTheOpen) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "log.txt") << "first";
  LaunchState state;
  enqueue_launch(state, *parse_launch({"Zenvora", "log.txt"}, dir.text()));
  auto file = open_launched_file(state, dir.file("log.txt"));
  ASSERT_TRUE(file.has_value()) << file.error();
  std::ofstream(dir.path() / "log.txt", std::ios::app) << " and more";
  EXPECT_EQ(platform::read_opened_file(*file).value_or("-"), "first");
  EXPECT_EQ(read_launched_file(state, dir.file("log.txt")).value_or("-"), "first and more");
}

}  // namespace
}  // namespace zv::app
