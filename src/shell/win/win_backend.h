// The windows backend: a Win32 message loop on the UI thread, top-level
// windows, and the single instance through a named mutex, a hidden window and
// WM_COPYDATA. This build has no web view engine (no WebView2 SDK or runtime),
// so building a window's web view fails as on a machine without the runtime:
// the window made for it is destroyed again, the shell's own dialog says that
// the runtime cannot be found, and the build returns an error that says so.
//
// Each window's object is found through a table in this process's memory,
// never through the window's user-data slot, which any process of the
// session can write.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/backend.h"

namespace zv::shell::win {

// What a window's web view build reports on this build.
inline constexpr std::string_view kNoWebViewError =
    "cannot create the web view: no WebView2 runtime is available to this build";

// The dialog that precedes that error; its text names the product.
inline constexpr std::string_view kNoRuntimeDialogTitle = "WebView2 runtime not found";
std::string no_runtime_dialog_text(std::string_view product_name);

// The largest later-start message that a real start can send: a working
// folder and a command line of at most 32,767 UTF-16 units each.
inline constexpr std::size_t kMaxSecondStartUnits = 32767;
// Whether a later start's message (kind and bytes as received) stays within
// that: the folder, and the arguments with the NUL before each, counted in
// UTF-16 units of the text that the message decodes to.
bool second_start_within_bounds(std::uint32_t kind, std::string_view data);

// The object behind each window of one kind in this process.
template <class T>
class WindowOwners {
 public:
  void add(HWND window, T* owner) {
    std::lock_guard lock(mutex_);
    owners_.emplace_back(window, owner);
  }
  void remove(HWND window) {
    std::lock_guard lock(mutex_);
    std::erase_if(owners_, [window](const auto& entry) { return entry.first == window; });
  }
  T* find(HWND window) const {
    std::lock_guard lock(mutex_);
    for (const auto& [known, owner] : owners_) {
      if (known == window) return owner;
    }
    return nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<HWND, T*>> owners_;  // under mutex_
};

// Wakes the calling thread's loop, which then looks after its windows; for
// window procedures that see a window taken away or being destroyed.
void wake_to_keep_windows();
// Whether `window` is no longer a window of `thread` (destroyed, or its
// handle now another's).
bool window_gone(HWND window, DWORD thread);

class WinPlatform final : public backend::Platform {
 public:
  WinPlatform() = default;
  ~WinPlatform() override;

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
  // The hidden window that later starts look for; null before
  // start_single_instance and once the loop has ended.
  HWND instance_window() const { return instance_window_; }

 private:
  static LRESULT CALLBACK queue_window_proc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
  static LRESULT CALLBACK instance_window_proc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam);
  void run_queued();
  void close_single_instance();
  // The two windows are this process's own, but any process of the session
  // can put them under a window of its own, or destroy them with it: each
  // goes back under its parent, or is made again, whenever the loop wakes.
  void keep_windows();
  void keep_instance_window();
  std::expected<void, std::string> make_queue_window();
  std::expected<void, std::string> make_instance_window();

  backend::Host* host_ = nullptr;
  DWORD ui_thread_ = 0;
  HWND queue_window_ = nullptr;  // message-only window that runs posted work; under queue_mutex_
  HWND message_root_ = nullptr;  // the parent of every message-only window

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;  // under queue_mutex_
  bool wake_pending_ = false;                // under queue_mutex_
  bool ended_ = false;                       // under queue_mutex_

  bool running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;

  HANDLE instance_mutex_ = nullptr;
  HWND instance_window_ = nullptr;
  std::wstring instance_class_;
  std::wstring instance_title_;

  std::string product_name_;
};

// A top-level window made from WindowSettings, without a web view. Hidden
// until `show`. Closing it (by the user or `close`) reports the label to the
// host; destroying the object destroys the window without a report.
class MainWindow final : public backend::WindowBackend {
 public:
  MainWindow(WinPlatform& platform, std::string label)
      : platform_(platform), label_(std::move(label)) {}
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window: title, inner size in logical pixels (scaled by the
  // window's DPI), minimum inner size, icon.
  std::expected<void, std::string> build(const WindowSettings& settings,
                                         const std::optional<WindowIcon>& icon);
  // Shows it, maximised when asked; restoring gives the inner size.
  void show(bool maximized);

  void deliver_event(const std::string& event, const std::string& handler_ids,
                     const std::string& payload) override;
  void unminimize() override;
  void set_focus() override;
  void* native_handle() override { return window_; }
  void close() override;

  HWND hwnd() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  UINT dpi() const;

  WinPlatform& platform_;
  std::string label_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::optional<LogicalSize> min_inner_size_;
  bool report_close_ = true;
};

// An icon from R, G, B, A pixels (straight alpha, rows top to bottom); null
// when the pixels do not match the size or the system refuses.
HICON icon_from_rgba(const WindowIcon& icon);

// The Win32 DPI calls that older systems lack, looked up once.
UINT window_dpi(HWND window);
RECT outer_rect_for_inner(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace zv::shell::win
