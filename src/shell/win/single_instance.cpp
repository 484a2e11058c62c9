// Single instance: the first process owns the named mutex "<id>-sim" and a
// hidden window of class "<id>-sic" titled "<id>-siw"; a later process finds
// the mutex taken, looks for that window up to 40 times 25 ms apart, hands
// over its working folder and arguments in one WM_COPYDATA and ends with
// exit code 0, whether or not the hand-over worked.
#include <string>

#include "base/utf.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/win32_win.h"
#include "shell/win/win_backend.h"

namespace zv::shell::win {
namespace {

using platform::wide;

constexpr int kSearchTries = 40;
constexpr DWORD kSearchPauseMs = 25;
constexpr UINT kSendLimitMs = 10000;
// Never activated, never in the way of the mouse, never drawn, yet found by
// class and title.
constexpr DWORD kHiddenExStyle =
    WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT;

[[noreturn]] void hand_over_and_end(const std::wstring& window_class,
                                    const std::wstring& window_title, HWND sender) {
  HWND receiver = nullptr;
  for (int attempt = 0; attempt < kSearchTries; ++attempt) {
    receiver = FindWindowW(window_class.c_str(), window_title.c_str());
    if (receiver != nullptr) break;
    Sleep(kSearchPauseMs);
  }
  if (receiver != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(receiver, &process);
    if (process != 0) AllowSetForegroundWindow(process);
    // A working folder that cannot be read is sent empty.
    std::string message = encode_second_start(zv::platform::working_directory().value_or(""),
                                              zv::platform::arguments());
    COPYDATASTRUCT data{};
    data.dwData = kSecondStartMessage;
    data.cbData = static_cast<DWORD>(message.size());
    data.lpData = message.data();
    DWORD_PTR answer = 0;
    // SMTO_NORMAL: wait the whole time even when the receiver looks hung.
    SendMessageTimeoutW(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kSendLimitMs, &answer);
  }
  zv::platform::exit_process(0);
}

}  // namespace

std::expected<void, std::string> WinPlatform::start_single_instance(
    const SingleInstanceNames& names) {
  const std::wstring mutex_name = wide(names.mutex);
  const std::wstring window_class = wide(names.window_class);
  const std::wstring window_title = wide(names.window_title);

  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (mutex == nullptr) {
    return std::unexpected("cannot create the mutex: " + zv::platform::last_os_error_text());
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    hand_over_and_end(window_class, window_title, queue_window_);
  }
  instance_mutex_ = mutex;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = instance_window_proc;
  description.hInstance = instance;
  description.lpszClassName = window_class.c_str();
  if (RegisterClassExW(&description) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::string error =
        "cannot register the hidden window's class: " + zv::platform::last_os_error_text();
    close_single_instance();
    return std::unexpected(error);
  }
  instance_class_ = window_class;
  // A top-level popup of zero size, owned by this (the UI) thread.
  instance_window_ = CreateWindowExW(kHiddenExStyle, window_class.c_str(), window_title.c_str(),
                                     WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this);
  if (instance_window_ == nullptr) {
    std::string error = "cannot create the hidden window: " + zv::platform::last_os_error_text();
    close_single_instance();
    return std::unexpected(error);
  }
  return {};
}

void WinPlatform::close_single_instance() {
  if (instance_window_ != nullptr) {
    DestroyWindow(instance_window_);
    instance_window_ = nullptr;
  }
  if (!instance_class_.empty()) {
    UnregisterClassW(instance_class_.c_str(), GetModuleHandleW(nullptr));
    instance_class_.clear();
  }
  if (instance_mutex_ != nullptr) {
    ReleaseMutex(instance_mutex_);
    CloseHandle(instance_mutex_);
    instance_mutex_ = nullptr;
  }
}

LRESULT CALLBACK WinPlatform::instance_window_proc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<WinPlatform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (self == nullptr || data == nullptr ||
        (data->dwData != kSecondStartMessage && data->dwData != kSecondStartLegacyMessage)) {
      return FALSE;
    }
    // The bytes live only while this message is handled.
    std::string bytes(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
    self->host().second_start(static_cast<std::uint32_t>(data->dwData), bytes);
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zv::shell::win
