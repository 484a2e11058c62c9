// The windows backend inside this process: its message loop and the main
// window it makes, through real Win32 under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dialog_win.h"
#include "platform/window_icon_win.h"
#include "shell/win/win_backend.h"
#include "win_test_support.h"

namespace zv::shell::win {
namespace {

class FakeHost final : public backend::Host {
 public:
  void handle_ipc(backend::IpcRequest, std::function<void(backend::IpcResponse)>) override {}
  void page_committed(std::string_view, std::string) override {}
  void document_shown(std::string_view, std::string) override {}
  void window_closed(std::string_view label) override { closed.emplace_back(label); }
  bool download(std::string_view, DownloadEvent&) override { return true; }
  void second_start(std::uint32_t, std::string_view) override {}
  const AssetTable& assets() const override { return assets_; }

  std::vector<std::string> closed;

 private:
  AssetTable assets_;
};

// Top-level windows of this process (other test programs run alongside).
int own_windows_of_class(const wchar_t* window_class) {
  // EnumWindows takes a captureless callback, so the class to match and the running count reach it
  // through the LPARAM as a pointer to this struct.
  struct Search {
    const wchar_t* window_class;
    int found = 0;
  } search{window_class};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        if (process == GetCurrentProcessId() && wcscmp(name, search->window_class) == 0) {
          ++search->found;
        }
        // Returning TRUE keeps the enumeration going, so every top-level window is counted, not
        // just the first match.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class WinBackendTest : public testing::Test {
 protected:
  // Each test gets a fresh WinPlatform set up against the FakeHost; a failed init stops the test
  // before its body runs.
  void SetUp() override { ASSERT_TRUE(platform_.init(host_, Context{}, "")); }

  // Handles this thread's messages until `done` holds or the time is up.
  template <class Done>
  bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Drains every message queued for this thread, then sleeps 10 ms, so the condition is checked
    // about every 10 ms until it holds or the deadline passes. A false result lets callers ASSERT
    // on a timeout.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(10);
    }
    return true;
  }

  SIZE client_size(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    // GetClientRect's rectangle starts at 0,0, so right and bottom give the client width and
    // height in physical pixels.
    return {rect.right - rect.left, rect.bottom - rect.top};
  }

  FakeHost host_;
  WinPlatform platform_;
};

// Four threads post 500 numbered jobs each and then a finishing job. Each thread's jobs must run
// on the UI thread in posting order, and the fourth finishing job ends run with 7. The shared
// counters are touched only inside posted jobs on one thread, so nothing locks them.
TEST_F(WinBackendTest, WorkPostedFromManyThreadsRunsOnTheUiThreadInOrderUntilQuit) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  const auto ui_thread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  int finished = 0;
  bool off_thread = false;
  int ready_calls = 0;
  std::vector<std::thread> posters;

  // run calls the ready callback once the loop runs and returns the code passed to quit.
  int code = platform_.run([&] {
    ++ready_calls;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          ASSERT_TRUE(platform_.post([&, t, i] {
            off_thread |= std::this_thread::get_id() != ui_thread;
            seen[t].push_back(i);
          }));
        }
        platform_.post([&] {
          if (++finished == kThreads) platform_.quit(7);
        });
      });
    }
  });
  // The posters were started inside run and may still be exiting, so they are joined before their
  // results are read.
  for (auto& poster : posters) poster.join();

  EXPECT_EQ(code, 7);
  EXPECT_EQ(ready_calls, 1);
  EXPECT_FALSE(off_thread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  // The loop is over: nothing can be queued any more, from any thread.
  EXPECT_FALSE(platform_.post([] {}));
  // Starts true so that only a refusing post can make it false.
  bool posted = true;
  std::thread([&] { posted = platform_.post([] {}); }).join();
  EXPECT_FALSE(posted);
}

// This process's queue window (other test programs run alongside).
HWND own_queue_window() {
  HWND window = nullptr;
  // Message-only windows are searched under HWND_MESSAGE; passing the window found last resumes
  // the search after it.
  while ((window = FindWindowExW(HWND_MESSAGE, window, L"ZvShellQueue", nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// Destroys the instance and queue windows inside the ready callback, then posts from another
// thread. The job must still run, and by then both windows must exist again, the hidden one under
// its class and title. Code 3 shows the job ran; 4 shows post refused it.
TEST_F(WinBackendTest, WindowsDestroyedAwayFromTheShellAreMadeAgainAndPostedWorkStillRuns) {
  const auto names = single_instance_names(test::unique_name("com.zenvora.test-keep-"));
  ASSERT_TRUE(platform_.start_single_instance(names));
  bool posted = false;
  bool ran = false;
  HWND hidden = nullptr;
  std::wstring title;
  HWND queue = nullptr;
  int code = platform_.run([&] {
    // As a parent that another process gave them takes them along.
    EXPECT_TRUE(DestroyWindow(platform_.instance_window()));
    EXPECT_TRUE(DestroyWindow(own_queue_window()));
    // Before the loop wakes again, so without its window.
    std::thread([&] {
      posted = platform_.post([&] {
        ran = true;
        hidden = FindWindowW(test::wide(names.window_class).c_str(),
                             test::wide(names.window_title).c_str());
        wchar_t text[256] = {};
        // GetWindowTextW returns the number of characters copied, which sets the title's length.
        if (hidden != nullptr) title.assign(text, GetWindowTextW(hidden, text, 256));
        queue = own_queue_window();
        platform_.quit(3);
      });
    }).join();
    if (!posted) platform_.quit(4);
  });
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(ran);
  EXPECT_NE(hidden, nullptr) << "no hidden window for later starts";
  EXPECT_EQ(test::narrow(title), names.window_title);
  EXPECT_NE(queue, nullptr);
}

TEST_F(WinBackendTest, TheMainWindowHasTheSettingsSizesAndIcon) {
  WindowSettings settings;
  settings.label = "main";
  settings.title = "Zenvora – Ölçüm";
  // Small enough for the null driver's 1024 x 768 screen.
  settings.inner_size = {960, 640};
  settings.min_inner_size = LogicalSize{720, 480};
  // 16 x 16 RGBA pixels whose channels change from pixel to pixel with full alpha, so the icon
  // read back from the window must match byte for byte.
  WindowIcon icon{16, 16, std::string(16 * 16 * 4, '\0')};
  for (int i = 0; i < 16 * 16; ++i) {
    icon.rgba[4 * i + 0] = static_cast<char>(i);
    icon.rgba[4 * i + 1] = static_cast<char>(255 - i);
    icon.rgba[4 * i + 2] = static_cast<char>(i * 7);
    icon.rgba[4 * i + 3] = static_cast<char>(255);
  }

  MainWindow window(platform_, "main");
  ASSERT_TRUE(window.build(settings, icon));
  HWND hwnd = window.hwnd();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(window.native_handle(), hwnd);
  const UINT dpi = window_dpi(hwnd);
  // Converts logical sizes to physical pixels at the window's DPI, e.g. 960 at 144 DPI gives 1440.
  const auto px = [dpi](int logical) { return MulDiv(logical, dpi, 96); };

  // A creation message sent later (any process can) names it anew no more.
  CREATESTRUCTW creation{};
  creation.lpszName = L"renamed";
  SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&creation));
  wchar_t title[256] = {};
  GetWindowTextW(hwnd, title, 256);
  EXPECT_EQ(test::narrow(title), settings.title);
  EXPECT_FALSE(IsWindowVisible(hwnd));

  // show(true) shows the window maximised. Restoring it and pumping until the restore is handled
  // gives the inner_size client area.
  window.show(true);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsZoomed(hwnd));
  ShowWindow(hwnd, SW_RESTORE);
  ASSERT_TRUE(pump_until([&] { return !IsZoomed(hwnd); }));
  SIZE restored = client_size(hwnd);
  EXPECT_EQ(restored.cx, px(960));
  EXPECT_EQ(restored.cy, px(640));

  // Asked for less than the minimum, the system gives the minimum.
  SetWindowPos(hwnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SIZE shrunk = client_size(hwnd);
  EXPECT_EQ(shrunk.cx, px(720));
  EXPECT_EQ(shrunk.cy, px(480));

  // The big icon read back at 16 x 16 must give the RGBA bytes the window was built with, and a
  // small icon must be set as well.
  auto big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(big, nullptr);
  auto pixels = platform::image_from_icon(big, 16, 16);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(std::string(pixels->rgba.begin(), pixels->rgba.end()), icon.rgba);
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
}

// unminimize returns a minimised window to its maximised state, and set_focus must make it the
// foreground window with keyboard focus.
TEST_F(WinBackendTest, UnminimizeReturnsToTheMaximisedWindowAndFocusBringsItForward) {
  WindowSettings settings;
  settings.label = "main";
  settings.title = "focus";
  MainWindow window(platform_, "main");
  ASSERT_TRUE(window.build(settings, std::nullopt));
  HWND hwnd = window.hwnd();
  window.show(true);

  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(pump_until([&] { return IsIconic(hwnd) != FALSE; }));
  window.unminimize();
  EXPECT_TRUE(pump_until([&] { return !IsIconic(hwnd) && IsZoomed(hwnd); }));
  // Not minimised: nothing changes.
  window.unminimize();
  EXPECT_TRUE(IsZoomed(hwnd));

  window.set_focus();
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == hwnd; }));
  EXPECT_EQ(GetFocus(), hwnd);
}

// A close from the system reports the label once and clears hwnd, and an explicit close reports
// too. A window destroyed only because its object leaves scope reports nothing, so the host sees
// main, then other.
TEST_F(WinBackendTest, ClosingTheWindowReportsItsLabelOnceAndDestroyingTheObjectDoesNot) {
  WindowSettings settings;
  settings.label = "main";
  settings.title = "closing";
  {
    MainWindow window(platform_, "main");
    ASSERT_TRUE(window.build(settings, std::nullopt));
    HWND hwnd = window.hwnd();
    window.show(false);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);  // as the close button does
    ASSERT_TRUE(pump_until([&] { return !host_.closed.empty(); }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window.hwnd(), nullptr);
    window.close();  // already gone: no second report
  }
  {
    MainWindow window(platform_, "other");
    ASSERT_TRUE(window.build(settings, std::nullopt));
    window.close();
    MainWindow kept(platform_, "kept");
    ASSERT_TRUE(kept.build(settings, std::nullopt));
  }
  EXPECT_EQ(host_.closed, (std::vector<std::string>{"main", "other"}));
}

// Counts creations and destructions of main windows on this thread.
struct WindowCensus {
  static inline int created = 0;
  static inline int destroyed = 0;
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND || code == HCBT_DESTROYWND) {
      wchar_t name[256] = {};
      GetClassNameW(reinterpret_cast<HWND>(wparam), name, 256);
      // Only the shell's own window class counts, so the dialog and other windows made on this
      // thread are left out.
      if (wcscmp(name, L"ZvShellWindow") == 0) ++(code == HCBT_CREATEWND ? created : destroyed);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
};

TEST_F(WinBackendTest, CreatingAWindowShowsTheRuntimeDialogFailsAndLeavesNoWindow) {
  // Installed for this thread only, the thread on which create_window makes its window.
  HHOOK hook = SetWindowsHookExW(WH_CBT, WindowCensus::hook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  WindowSettings settings;
  settings.label = "main";
  settings.title = "Zenvora";
  settings.maximized = true;

  // What a user sees while the UI thread waits in the dialog.
  struct Seen {
    bool dialog = false;
    bool owned = true;
    std::string text;
    int main_windows = -1;
  } seen;
  // Stands in for a person. It waits up to 60 s for the dialog by its title, records its text,
  // owner and the number of main windows, then closes it so the waiting UI thread goes on.
  std::thread user([&] {
    HWND dialog = test::wait_for_window_of(GetCurrentProcessId(), "WebView2 runtime not found",
                                           std::chrono::seconds(60));
    if (dialog == nullptr) return;
    seen.dialog = true;
    seen.owned = GetWindow(dialog, GW_OWNER) != nullptr;
    seen.text = test::static_texts_of(dialog);
    seen.main_windows = own_windows_of_class(L"ZvShellWindow");
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  auto made = platform_.create_window(settings, std::nullopt, "main");
  user.join();
  // The hook is removed before any ASSERT can leave the test early.
  UnhookWindowsHookEx(hook);

  ASSERT_TRUE(seen.dialog) << "no dialog turned up";
  EXPECT_FALSE(seen.owned);
  // FakeHost's context names no product.
  EXPECT_EQ(seen.text,
            "This program cannot start: the Microsoft Edge WebView2 runtime cannot be found on "
            "this computer.\n\nInstall the WebView2 runtime and try again.");
  // The window made for the web view is gone before the dialog shows.
  EXPECT_EQ(seen.main_windows, 0);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            "cannot create the web view: no WebView2 runtime is available to this build");
  // Exactly one shell window was made and destroyed, and it was never reported closed to the host.
  EXPECT_EQ(WindowCensus::created, 1);
  EXPECT_EQ(WindowCensus::destroyed, 1);
  EXPECT_EQ(own_windows_of_class(L"ZvShellWindow"), 0);
  EXPECT_TRUE(host_.closed.empty());
}

}  // namespace
}  // namespace zv::shell::win
