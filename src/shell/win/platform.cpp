#include "platform/errors.h"
#include "platform/win32_win.h"
#include "shell/win/win_backend.h"

namespace zv::shell::win {
namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr const wchar_t* kQueueClass = L"ZvShellQueue";

WindowOwners<WinPlatform> queue_owners;
// Set while this thread creates the queue window: only then do its creation
// messages come from the system.
bool creating_queue_window = false;

}  // namespace

bool window_gone(HWND window, DWORD thread) {
  return !IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != thread;
}

void wake_to_keep_windows() { PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); }

std::string no_runtime_dialog_text(std::string_view product_name) {
  const std::string product = product_name.empty() ? "This program" : std::string(product_name);
  return product +
         " cannot start: the Microsoft Edge WebView2 runtime cannot be found on this "
         "computer.\n\nInstall the WebView2 runtime and try again.";
}

WinPlatform::~WinPlatform() {
  close_single_instance();
  if (queue_window_ != nullptr) {
    queue_owners.remove(queue_window_);
    DestroyWindow(queue_window_);
  }
}

std::expected<void, std::string> WinPlatform::init(backend::Host& host, const Context& context,
                                                   const std::string&) {
  host_ = &host;
  product_name_ = context.product_name;
  ui_thread_ = GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = queue_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kQueueClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the shell's window class: " +
                           zv::platform::last_os_error_text());
  }
  return make_queue_window();
}

std::expected<void, std::string> WinPlatform::make_queue_window() {
  creating_queue_window = true;
  HWND window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  creating_queue_window = false;
  if (window == nullptr) {
    return std::unexpected("cannot create the shell's message window: " +
                           zv::platform::last_os_error_text());
  }
  message_root_ = GetAncestor(window, GA_PARENT);
  queue_owners.add(window, this);
  std::lock_guard lock(queue_mutex_);
  queue_window_ = window;
  // A wake-up sent to a window that was destroyed since is gone with it.
  if (!queue_.empty()) wake_pending_ = PostMessageW(window, kRunQueued, 0, 0) != 0;
  return {};
}

void WinPlatform::keep_windows() {
  HWND queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = queue_window_;
  }
  if (queue != nullptr) {
    if (window_gone(queue, ui_thread_)) {
      queue_owners.remove(queue);
      {
        std::lock_guard lock(queue_mutex_);
        queue_window_ = nullptr;
        wake_pending_ = false;
      }
      (void)make_queue_window();
    } else if (GetAncestor(queue, GA_PARENT) != message_root_) {
      SetParent(queue, HWND_MESSAGE);
    }
  }
  keep_instance_window();
}

LRESULT CALLBACK WinPlatform::queue_window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  WinPlatform* self = queue_owners.find(window);
  switch (message) {
    case kRunQueued:
      if (self != nullptr) self->run_queued();
      return 0;
    case WM_NCCREATE:
    case WM_CREATE:
      if (!creating_queue_window) return message == WM_NCCREATE ? TRUE : 0;
      break;
    // Only this process ends the window, and only when the loop is over;
    // without it nothing posted would ever run.
    case WM_CLOSE:
    case WM_SYSCOMMAND:
      return 0;
    // Sent from outside, or the window is going with a parent that another
    // process gave it: the loop makes it again if it is really gone.
    case WM_DESTROY:
    case WM_NCDESTROY:
      if (self != nullptr) {
        wake_to_keep_windows();
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (self != nullptr) wake_to_keep_windows();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void WinPlatform::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    wake_pending_ = false;
  }
  for (auto& work : batch) {
    // Once quit was asked for, nothing queued runs any more.
    if (quitting_) return;
    work();
  }
}

int WinPlatform::run(std::function<void()> ready) {
  running_ = true;
  post(std::move(ready));
  if (!quitting_) {
    MSG message;
    while (true) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      // A message that could not be received (Wine: a WM_COPYDATA of a few
      // megabytes from another process) is lost; the loop goes on.
      if (got < 0) {
        keep_windows();
        continue;
      }
      // Any process can post WM_QUIT to one of our windows; only our own
      // quit ends the loop.
      if (got == 0) {
        if (quitting_) break;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      keep_windows();
    }
  }
  running_ = false;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  // Later starts find no one to hand over to from now on.
  close_single_instance();
  return exit_code_;
}

bool WinPlatform::post(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  if (ended_ || ui_thread_ == 0) return false;
  queue_.push_back(std::move(work));
  // One wake-up message per batch keeps the thread's message queue short.
  if (!wake_pending_) {
    wake_pending_ = queue_window_ != nullptr && PostMessageW(queue_window_, kRunQueued, 0, 0) != 0;
    // Without the window (destroyed from outside) the thread itself is
    // woken: its loop makes the window again and wakes that.
    if (!wake_pending_) wake_pending_ = PostThreadMessageW(ui_thread_, WM_NULL, 0, 0) != 0;
    if (!wake_pending_) {
      queue_.pop_back();
      return false;
    }
  }
  return true;
}

void WinPlatform::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  if (running_) PostQuitMessage(code);
}

std::expected<std::unique_ptr<backend::WindowBackend>, std::string> WinPlatform::create_window(
    const WindowSettings& settings, const std::optional<WindowIcon>& icon,
    std::string_view webview_label) {
  auto window = std::make_unique<MainWindow>(*this, std::string(webview_label));
  if (auto built = window->build(settings, icon); !built) return std::unexpected(built.error());
  // The web view would be made here; this build has no engine for it. The
  // window goes, unshown and unreported, before the dialog shows.
  window.reset();
  MessageBoxW(nullptr, platform::wide(no_runtime_dialog_text(product_name_)).c_str(),
              platform::wide(kNoRuntimeDialogTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return std::unexpected(std::string(kNoWebViewError));
}

}  // namespace zv::shell::win

namespace zv::shell::backend {

std::unique_ptr<Platform> make_platform() { return std::make_unique<win::WinPlatform>(); }

}  // namespace zv::shell::backend
