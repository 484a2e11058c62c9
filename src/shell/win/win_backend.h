// The windows backend: a Win32 message loop on the UI thread, the main
// window, and the single instance through a named mutex, a hidden window and
// WM_COPYDATA. This build has no web view engine (no WebView2 SDK or runtime),
// so building a window's web view fails with an error that says so.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "shell/backend.h"

namespace zv::shell::win {

class WinPlatform final : public backend::Platform {
 public:
  WinPlatform() = default;
  ~WinPlatform() override;

  std::string_view local_origin() const override { return "zenvora://localhost"; }
  std::string_view ipc_base() const override { return "zv-ipc://localhost/"; }
  std::expected<void, std::string> init(backend::Host& host, const Context& context,
                                        const std::string& profile_dir) override;
  std::expected<void, std::string> start_single_instance(const SingleInstanceNames& names) override;
  int run(std::function<void()> ready) override;
  bool post(std::function<void()> work) override;
  void quit(int code) override;
  std::expected<std::unique_ptr<backend::WindowBackend>, std::string> create_window(
      const WindowSettings& settings, const std::optional<WindowIcon>& icon,
      std::string_view webview_label) override;

  backend::Host& host() { return *host_; }

 private:
  static LRESULT CALLBACK queue_window_proc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
  void run_queued();

  backend::Host* host_ = nullptr;
  HWND queue_window_ = nullptr;  // message-only window that runs posted work

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;  // under queue_mutex_
  bool wake_pending_ = false;                // under queue_mutex_
  bool ended_ = false;                       // under queue_mutex_

  bool running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace zv::shell::win
