// Single instance: the first process owns the named mutex "<id>-sim" and a
// hidden window of class "<id>-sic" titled "<id>-siw"; a later process finds
// the mutex taken, looks for that window up to 40 times 25 ms apart, hands
// over its working folder and arguments in one WM_COPYDATA and ends with
// exit code 0, whether or not the hand-over worked.
//
// Any process of the session can reach the hidden window, so the window
// keeps its name and its life against everything from outside, and a
// message larger than a real start can send is dropped before any of it is
// looked at.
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
// UTF-8 takes at most three bytes per UTF-16 unit, and never less than one.
constexpr std::size_t kMaxSecondStartBytes = 3 * 2 * kMaxSecondStartUnits;

WindowOwners<WinPlatform> instance_owners;
// Set while this thread creates the hidden window: only then do its creation
// messages come from the system (sent from outside, WM_NCCREATE renames it).
bool creating_instance_window = false;

// UTF-16 units of valid UTF-8 text: one per character, two from U+10000 on.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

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

bool second_start_within_bounds(std::uint32_t kind, std::string_view data) {
  if (data.size() > kMaxSecondStartBytes) return false;
  auto start = decode_second_start(kind, data);
  if (!start) return false;
  if (utf16_units(start->working_directory) > kMaxSecondStartUnits) return false;
  std::size_t units = 0;
  for (const std::string& arg : start->args) {
    units += 1 + utf16_units(arg);
    if (units > kMaxSecondStartUnits) return false;
  }
  return true;
}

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
  instance_title_ = window_title;
  if (auto made = make_instance_window(); !made) {
    close_single_instance();
    return made;
  }
  return {};
}

std::expected<void, std::string> WinPlatform::make_instance_window() {
  // A top-level popup of zero size, owned by this (the UI) thread.
  creating_instance_window = true;
  HWND window =
      CreateWindowExW(kHiddenExStyle, instance_class_.c_str(), instance_title_.c_str(), WS_POPUP, 0,
                      0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  creating_instance_window = false;
  if (window == nullptr) {
    return std::unexpected("cannot create the hidden window: " +
                           zv::platform::last_os_error_text());
  }
  instance_window_ = window;
  instance_owners.add(window, this);
  return {};
}

void WinPlatform::keep_instance_window() {
  if (instance_window_ == nullptr) return;
  if (window_gone(instance_window_, ui_thread_)) {
    // Later starts would find no one until the mutex is let go.
    instance_owners.remove(instance_window_);
    instance_window_ = nullptr;
    (void)make_instance_window();
  } else if (GetAncestor(instance_window_, GA_PARENT) != GetDesktopWindow()) {
    // Under another window, a search for top-level windows misses it.
    SetParent(instance_window_, nullptr);
  }
}

void WinPlatform::close_single_instance() {
  if (instance_window_ != nullptr) {
    // Unowned, the window lets its destruction through.
    instance_owners.remove(instance_window_);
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
  WinPlatform* self = instance_owners.find(window);
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (self == nullptr || data == nullptr ||
          (data->dwData != kSecondStartMessage && data->dwData != kSecondStartLegacyMessage)) {
        return FALSE;
      }
      const auto kind = static_cast<std::uint32_t>(data->dwData);
      // The bytes live only while this message is handled.
      std::string_view bytes(static_cast<const char*>(data->lpData),
                             data->lpData ? data->cbData : 0);
      // More than any command line carries: dropped whole, nothing restored.
      if (!second_start_within_bounds(kind, bytes)) return FALSE;
      self->host().second_start(kind, bytes);
      return TRUE;
    }
    // A later start finds the window by class and title for as long as this
    // process holds the mutex: nothing from outside closes, renames or
    // restyles it.
    case WM_NCCREATE:
    case WM_CREATE:
      if (!creating_instance_window) return message == WM_NCCREATE ? TRUE : 0;
      break;
    case WM_CLOSE:
    case WM_SYSCOMMAND:
      return 0;
    case WM_SETTEXT:
      return FALSE;
    case WM_WINDOWPOSCHANGED:
      if (self != nullptr) wake_to_keep_windows();
      break;
    case WM_STYLECHANGING: {
      auto* styles = reinterpret_cast<STYLESTRUCT*>(lparam);
      if (styles != nullptr) styles->styleNew = styles->styleOld;
      return 0;
    }
    // Sent by another process while the window is still ours, or the window
    // goes with a parent that another process gave it (the loop then makes
    // it again); our own destruction comes once close_single_instance has
    // let go of it.
    case WM_DESTROY:
    case WM_NCDESTROY:
      if (self != nullptr) {
        wake_to_keep_windows();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zv::shell::win
