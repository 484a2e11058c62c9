// Shows one top-level window per title given after the log file's path and
// records in that log what happens to them: "ready" and the window handles
// once all are shown, then "close N" when window N receives WM_CLOSE (it is
// then destroyed). Ends when every window is gone, or after two minutes.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const wchar_t* log_path = nullptr;
int open_windows = 0;

void append_log(const std::string& line) {
  if (FILE* f = _wfopen(log_path, L"ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      append_log("close " + std::to_string(GetWindowLongPtrW(window, GWLP_USERDATA)) + "\n");
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (--open_windows == 0) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  log_path = argv[1];

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ZvWindowStub";
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (RegisterClassW(&window_class) == 0) return 3;

  std::string ready = "ready";
  for (int i = 2; i < argc; ++i) {
    HWND window =
        CreateWindowExW(0, window_class.lpszClassName, argv[i], WS_OVERLAPPEDWINDOW, 20 + 30 * i,
                        20 + 30 * i, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return 4;
    SetWindowLongPtrW(window, GWLP_USERDATA, i - 2);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ++open_windows;
    ready += " " + std::to_string(reinterpret_cast<std::uintptr_t>(window));
  }
  append_log(ready + "\n");
  if (open_windows == 0) return 0;

  SetTimer(nullptr, 0, 120000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
