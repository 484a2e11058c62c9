// The single instance between real processes: the probe as first start and
// as later start, and stand-in receivers of this test that answer late or
// never.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "platform/files.h"
#include "probe_exit_codes.h"
#include "win_test_support.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using probe::kDone;
using probe::kNoWait;
constexpr auto kLimit = 60s;

std::string fresh_identifier() { return unique_name("com.zenvora.test-si-"); }

// The folder as the process inside it reads it back.
std::string folder_text(std::string text) {
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return windows_path(text);
}

// A probe that runs as the first start and has said it is ready.
struct FirstStart {
  std::string log;
  ChildProcess process;
  json ready;
};

std::optional<FirstStart> start_first(const std::string& identifier, const ScratchDir& dir,
                                      int starts) {
  std::string log = dir.file("first.log");
  auto child = ChildProcess::start(shell_probe(),
                                   {identifier, log, std::to_string(starts), "60000"}, dir.text());
  EXPECT_TRUE(child) << child.error();
  if (!child) return std::nullopt;
  auto records = wait_for_records(log, 1);
  EXPECT_EQ(records.size(), 1u) << "the first start did not get ready";
  if (records.size() != 1 || !records[0].contains("ready")) return std::nullopt;
  return FirstStart{log, std::move(*child), records[0]};
}

TEST(SingleInstanceWin, ALaterStartHandsItsArgumentsAndFolderToTheFirstAndEnds) {
  const std::string identifier = fresh_identifier();
  ScratchDir first_dir;
  ScratchDir later_root;
  const std::string later_dir = later_root.file("Çalışma klasörü 日本");
  ASSERT_TRUE(platform::create_directories(later_dir));

  auto first = start_first(identifier, first_dir, 1);
  ASSERT_TRUE(first);

  const std::string unused_log = later_root.file("later.log");
  std::vector<std::string> args = {identifier,   unused_log,    "1",          "60000",
                                   "iki kelime", "Ölçü ğüşıİç", "日本語.pdf", "",
                                   "a\"b",       "C:\\yol\\",   "--action",   "x|y"};
  auto later = ChildProcess::start(shell_probe(), args, later_dir);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(kLimit), 0u);
  EXPECT_EQ(first->process.wait(kLimit), static_cast<std::uint32_t>(kDone));

  auto records = wait_for_records(first->log, 2, 1s);
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> expected_args = {shell_probe()};
  expected_args.insert(expected_args.end(), args.begin(), args.end());
  EXPECT_EQ(records[1]["args"], json(expected_args));
  EXPECT_EQ(records[1]["cwd"], folder_text(later_dir));
  // The later start never got as far as its own set-up.
  EXPECT_FALSE(platform::is_regular_file(unused_log));
}

// The later start lets the first bring its window to the front: it allows
// the receiving process, found by its hidden window, to take the foreground.
TEST(SingleInstanceWin, ALaterStartAllowsTheFirstToTakeTheForeground) {
  const std::string identifier = fresh_identifier();
  ScratchDir dir;
  auto first = start_first(identifier, dir, 1);
  ASSERT_TRUE(first);

  const std::string foreground = dir.file("foreground.log");
  test::ScopedEnv hooked("ZV_PROBE_FOREGROUND_LOG", foreground);
  auto later = ChildProcess::start(shell_probe(), {identifier, dir.file("unused.log"), "1", "1"},
                                   dir.text());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(kLimit), 0u);
  EXPECT_EQ(first->process.wait(kLimit), static_cast<std::uint32_t>(kDone));
  const std::vector<json> expected = {json{{"allow_foreground", first->ready["ready"]}}};
  EXPECT_EQ(wait_for_records(foreground, 1, 1s), expected);
}

TEST(SingleInstanceWin, AStartWithNoOneRunningBecomesTheFirstEachTime) {
  const std::string identifier = fresh_identifier();
  for (int round = 0; round < 2; ++round) {
    ScratchDir dir;
    std::string log = dir.file("alone.log");
    auto code = run_child(shell_probe(), {identifier, log, "0", "60000"}, kLimit, dir.text());
    EXPECT_EQ(code, static_cast<std::uint32_t>(kNoWait)) << "round " << round;
    auto records = wait_for_records(log, 1, 1s);
    ASSERT_EQ(records.size(), 1u) << "round " << round;
    EXPECT_TRUE(records[0].contains("ready"));
  }
}

struct SentMessage {
  ULONG_PTR kind;
  std::string bytes;
};

LRESULT send_copy(HWND window, ULONG_PTR kind, std::string_view bytes) {
  COPYDATASTRUCT data{kind, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST(SingleInstanceWin, TheHiddenWindowTakesTheTwoMessageKindsAndIgnoresOthers) {
  const std::string identifier = fresh_identifier();
  ScratchDir dir;
  auto first = start_first(identifier, dir, 3);
  ASSERT_TRUE(first);

  HWND hidden = FindWindowW(wide(identifier + "-sic").c_str(), wide(identifier + "-siw").c_str());
  ASSERT_NE(hidden, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(hidden, &owner);
  EXPECT_EQ(json(owner), first->ready["ready"]);
  LONG_PTR style = GetWindowLongPtrW(hidden, GWL_STYLE);
  LONG_PTR ex_style = GetWindowLongPtrW(hidden, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_VISIBLE);
  constexpr LONG_PTR kHidden =
      WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT;
  EXPECT_EQ(ex_style & kHidden, kHidden);
  RECT rect{};
  GetWindowRect(hidden, &rect);
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EXPECT_EQ(GetAncestor(hidden, GA_PARENT), GetDesktopWindow());

  using namespace std::string_literals;
  EXPECT_EQ(send_copy(hidden, 1544, "C:\\no\0arg"s), FALSE);
  EXPECT_EQ(send_copy(hidden, 0, "C:\\no\0arg"s), FALSE);
  EXPECT_EQ(send_copy(hidden, 1542, "C:\\eski|a b|Ölçü\0|after the end"s), TRUE);
  EXPECT_EQ(send_copy(hidden, 1543, "C:\\x\0\xff\xfe\0\0son"s), TRUE);
  EXPECT_EQ(send_copy(hidden, 1543, ""s), TRUE);
  EXPECT_EQ(first->process.wait(kLimit), static_cast<std::uint32_t>(kDone));

  auto records = wait_for_records(first->log, 4, 1s);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1], (json{{"cwd", "C:\\eski"}, {"args", json::array({"a b", "Ölçü"})}}));
  EXPECT_EQ(records[2],
            (json{{"cwd", "C:\\x"}, {"args", json::array({"\uFFFD\uFFFD", "", "son"})}}));
  EXPECT_EQ(records[3], (json{{"cwd", ""}, {"args", json::array()}}));
}

// A window with the first start's names in this process, on a thread that
// does not look at its messages for `stall` or until released (as a busy UI
// thread would).
class StalledReceiver {
 public:
  // Holds the mutex from now on; opens the window at once unless told to
  // wait for `open`.
  enum class Window { now, later };
  StalledReceiver(const std::string& identifier, std::chrono::milliseconds stall,
                  Window window = Window::now)
      : names_(shell::single_instance_names(identifier)), stall_(stall) {
    mutex_ = CreateMutexW(nullptr, TRUE, wide(names_.mutex).c_str());
    if (window == Window::now) open();
  }
  ~StalledReceiver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }

  void open() {
    thread_ = std::thread([this] { serve(stall_); });
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, 30s, [&] { return state_ != State::starting; });
  }

  bool ready() {
    std::lock_guard lock(lock_);
    return state_ != State::starting && window_ != nullptr;
  }
  // Ends the stall now.
  void release() { released_ = true; }
  bool listening() {
    std::lock_guard lock(lock_);
    return state_ == State::listening;
  }
  std::optional<SentMessage> received() {
    std::lock_guard lock(lock_);
    return received_;
  }

 private:
  enum class State { starting, stalled, listening };

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<StalledReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      std::lock_guard lock(self->lock_);
      self->received_ = SentMessage{
          data->dwData,
          std::string(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0)};
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void serve(std::chrono::milliseconds stall) {
    std::wstring window_class = wide(names_.window_class);
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = window_class.c_str();
    RegisterClassExW(&description);
    HWND window =
        CreateWindowExW(WS_EX_TOOLWINDOW, window_class.c_str(), wide(names_.window_title).c_str(),
                        WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, description.hInstance, nullptr);
    if (window != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    {
      std::lock_guard lock(lock_);
      window_ = window;
      state_ = State::stalled;
    }
    changed_.notify_all();
    auto wake = std::chrono::steady_clock::now() + stall;
    while (!stop_ && !released_ && std::chrono::steady_clock::now() < wake) Sleep(20);
    {
      std::lock_guard lock(lock_);
      state_ = State::listening;
    }
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(10);
    }
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(window_class.c_str(), description.hInstance);
  }

  shell::SingleInstanceNames names_;
  std::chrono::milliseconds stall_;
  HANDLE mutex_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  State state_ = State::starting;        // under lock_
  HWND window_ = nullptr;                // under lock_
  std::optional<SentMessage> received_;  // under lock_
};

TEST(SingleInstanceWin, ALaterStartWaitsForAReceiverThatAnswersLate) {
  const std::string identifier = fresh_identifier();
  StalledReceiver receiver(identifier, 6s);
  ASSERT_TRUE(receiver.ready());
  ScratchDir dir;
  std::vector<std::string> args = {identifier, dir.file("unused.log"), "1", "60000", "ağır"};
  auto later = ChildProcess::start(shell_probe(), args, dir.text());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(kLimit), 0u);

  auto message = receiver.received();
  ASSERT_TRUE(message) << "the later start gave up before the receiver answered";
  EXPECT_EQ(message->kind, 1543u);
  std::vector<std::string> sent = {shell_probe()};
  sent.insert(sent.end(), args.begin(), args.end());
  // The exact bytes: folder, then NUL and each argument, no NUL at the end.
  EXPECT_EQ(message->bytes, shell::encode_second_start(folder_text(dir.text()), sent));
}

TEST(SingleInstanceWin, ALaterStartEndsWithZeroWhenTheReceiverNeverAnswers) {
  const std::string identifier = fresh_identifier();
  StalledReceiver receiver(identifier, 120s);
  ASSERT_TRUE(receiver.ready());
  ScratchDir dir;
  auto later = ChildProcess::start(shell_probe(), {identifier, dir.file("unused.log"), "1", "1"},
                                   dir.text());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(kLimit), 0u);
  // It gave up on its own: the receiver was still not looking at messages.
  EXPECT_FALSE(receiver.listening());
  EXPECT_FALSE(platform::is_regular_file(dir.file("unused.log")));
  receiver.release();
}

TEST(SingleInstanceWin, ALaterStartThatFindsNoWindowEndsWithZero) {
  const std::string identifier = fresh_identifier();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(identifier + "-sim").c_str());
  ASSERT_NE(mutex, nullptr);
  ScratchDir dir;
  std::string log = dir.file("orphan.log");
  EXPECT_EQ(run_child(shell_probe(), {identifier, log, "0", "60000"}, kLimit, dir.text()), 0u);
  EXPECT_FALSE(platform::is_regular_file(log));
  CloseHandle(mutex);
}

// A process's message-only queue window: the shell makes it just before the
// single instance starts, so once it exists a later start is looking for the
// hidden window.
HWND queue_window_of(DWORD pid) {
  HWND window = nullptr;
  while ((window = FindWindowExW(HWND_MESSAGE, window, L"ZvShellQueue", nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return window;
  }
  return nullptr;
}

// Waits (bounded) until process `pid` has begun to look for the hidden window.
bool wait_until_looking(DWORD pid) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (queue_window_of(pid) == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(1);
  }
  return true;
}

TEST(SingleInstanceWin, AHiddenWindowThatAppearsLateStillGetsTheLaterStart) {
  const std::string identifier = fresh_identifier();
  StalledReceiver receiver(identifier, 0ms, StalledReceiver::Window::later);
  ScratchDir dir;
  std::vector<std::string> args = {identifier, dir.file("unused.log"), "1", "60000", "geç.pdf"};
  auto later = ChildProcess::start(shell_probe(), args, dir.text());
  ASSERT_TRUE(later) << later.error();
  ASSERT_TRUE(wait_until_looking(later->pid()));
  // As a first start that is slow to make its window.
  std::this_thread::sleep_for(600ms);
  receiver.open();
  ASSERT_TRUE(receiver.ready());
  EXPECT_EQ(later->wait(kLimit), 0u);

  auto message = receiver.received();
  ASSERT_TRUE(message) << "the later start stopped looking before the window appeared";
  std::vector<std::string> sent = {shell_probe()};
  sent.insert(sent.end(), args.begin(), args.end());
  EXPECT_EQ(message->bytes, shell::encode_second_start(folder_text(dir.text()), sent));
}

ULONGLONG filetime_ticks(const FILETIME& time) {
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

TEST(SingleInstanceWin, ALaterStartThatFindsNoWindowKeepsLookingForAboutASecond) {
  const std::string identifier = fresh_identifier();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(identifier + "-sim").c_str());
  ASSERT_NE(mutex, nullptr);
  ScratchDir dir;
  auto later = ChildProcess::start(shell_probe(), {identifier, dir.file("unused.log"), "0", "1"},
                                   dir.text());
  ASSERT_TRUE(later) << later.error();
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, later->pid());
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(wait_until_looking(later->pid()));
  FILETIME looking{};
  GetSystemTimePreciseAsFileTime(&looking);
  EXPECT_EQ(later->wait(kLimit), 0u);

  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
  CloseHandle(process);
  CloseHandle(mutex);
  // 40 tries 25 ms apart: a second at least, however busy the machine is; we
  // saw it looking a little after it began.
  const ULONGLONG looked_ms = (filetime_ticks(exited) - filetime_ticks(looking)) / 10000;
  EXPECT_GE(looked_ms, 800u);
}

// Any process of the session can reach the first start's windows. None of
// this may keep the next real later start from handing over its files.
struct Attack {
  const char* name;
  void (*run)(HWND hidden, HWND queue);
  // Whether the attack destroys the hidden window, which is then made anew.
  bool destroys = false;
};

LRESULT send_bounded(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 5000, &answer);
  return static_cast<LRESULT>(answer);
}

// A window of this (the attacking) process to put the first start's under.
HWND attacker_window() {
  return CreateWindowExW(0, L"STATIC", L"attacker", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void put_under_and_destroy(HWND window) {
  HWND parent = attacker_window();
  SetParent(window, parent);
  DestroyWindow(parent);
}

// WM_NCCREATE as a window's creation would send it, naming it anew.
void send_creation(HWND window) {
  CREATESTRUCTW creation{};
  creation.lpszName = L"renamed";
  creation.lpszClass = L"renamed";
  creation.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  send_bounded(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&creation));
  send_bounded(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation));
}

const Attack kAttacks[] = {
    {"WM_CLOSE sent and posted",
     [](HWND hidden, HWND) {
       send_bounded(hidden, WM_CLOSE, 0, 0);
       PostMessageW(hidden, WM_CLOSE, 0, 0);
     }},
    {"SC_CLOSE", [](HWND hidden, HWND) { send_bounded(hidden, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"renamed", [](HWND hidden, HWND) { SetWindowTextW(hidden, L"renamed"); }},
    {"user data overwritten",
     [](HWND hidden, HWND) { SetWindowLongPtrW(hidden, GWLP_USERDATA, 0x5A5A5A5A); }},
    {"styles changed",
     [](HWND hidden, HWND) {
       SetWindowLongPtrW(hidden, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
       SetWindowLongPtrW(hidden, GWL_EXSTYLE, 0);
     }},
    {"destruction messages",
     [](HWND hidden, HWND) {
       send_bounded(hidden, WM_DESTROY, 0, 0);
       send_bounded(hidden, WM_NCDESTROY, 0, 0);
     }},
    {"WM_QUIT posted",
     [](HWND hidden, HWND queue) {
       PostMessageW(hidden, WM_QUIT, 0, 0);
       PostMessageW(queue, WM_QUIT, 0, 0);
     }},
    {"the queue window closed and its user data overwritten",
     [](HWND, HWND queue) {
       SetWindowLongPtrW(queue, GWLP_USERDATA, 0x5A5A5A5A);
       send_bounded(queue, WM_CLOSE, 0, 0);
       PostMessageW(queue, WM_APP + 1, 0, 0);
     }},
    // Left under a window of ours, which stays: no longer a top-level window.
    {"put under another window", [](HWND hidden, HWND) { SetParent(hidden, attacker_window()); }},
    {"put under another window that is then destroyed",
     [](HWND hidden, HWND) { put_under_and_destroy(hidden); }, true},
    {"owned by another window that is then destroyed",
     [](HWND hidden, HWND queue) {
       HWND owner = attacker_window();
       SetWindowLongPtrW(hidden, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
       SetWindowLongPtrW(queue, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
       DestroyWindow(owner);
     },
     true},
    {"creation messages",
     [](HWND hidden, HWND queue) {
       send_creation(hidden);
       send_creation(queue);
     }},
    // Without it nothing posted to the loop would run: the later start's
    // launch is queued through it.
    {"the queue window put under another window that is then destroyed",
     [](HWND, HWND queue) { put_under_and_destroy(queue); }},
    {"both windows put under one that is then destroyed",
     [](HWND hidden, HWND queue) {
       HWND parent = attacker_window();
       SetParent(hidden, parent);
       SetParent(queue, parent);
       DestroyWindow(parent);
     },
     true},
    // Wine fails to receive a WM_COPYDATA of a few megabytes from another
    // process (GetMessageW returns -1).
    {"a message of megabytes",
     [](HWND hidden, HWND) {
       std::string bytes(4 << 20, 'x');
       COPYDATASTRUCT data{1543, static_cast<DWORD>(bytes.size()), bytes.data()};
       send_bounded(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
     }},
};

// Waits (bounded) for the first start `pid` to have its hidden window found
// by class and title again, and its queue window.
HWND wait_for_windows(DWORD pid, const std::wstring& window_class,
                      const std::wstring& window_title) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (true) {
    HWND found = FindWindowW(window_class.c_str(), window_title.c_str());
    DWORD owner = 0;
    if (found != nullptr) GetWindowThreadProcessId(found, &owner);
    if (owner == pid && queue_window_of(pid) != nullptr) return found;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    Sleep(10);
  }
}

std::wstring text_of(HWND window) {
  wchar_t text[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                      &copied);
  return std::wstring(text, copied);
}

// A real later start from `later_dir` naming `name`, which must reach the
// first start (logging to `log`) as the one launch it records next.
void expect_later_start_arrives(ChildProcess& first, const std::string& identifier,
                                const std::string& log, const ScratchDir& later_dir,
                                const std::string& name) {
  auto later = ChildProcess::start(launch_probe(), {identifier, "later.log", "60000", name},
                                   later_dir.text());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(kLimit), 0u);
  EXPECT_EQ(first.wait(kLimit), static_cast<std::uint32_t>(kDone));
  auto records = wait_for_records(log, 2, 1s);
  ASSERT_EQ(records.size(), 2u);
  const std::string file = windows_path(later_dir.text()) + "\\" + name;
  EXPECT_EQ(records[1]["launches"],
            json::array({{{"action", "open"},
                          {"files", json::array({{{"path", file}, {"name", name}}})}}}));
}

// Each attack against a first start of its own, which waits 20 s at most.
void survive(const Attack& attack) {
  const std::string identifier = fresh_identifier();
  const std::wstring window_class = wide(identifier + "-sic");
  const std::wstring window_title = wide(identifier + "-siw");
  ScratchDir first_dir;
  ScratchDir later_dir;
  ASSERT_TRUE(platform::write_file(later_dir.file("rapor.pdf"), "%PDF"));
  std::string log = first_dir.file("first.log");
  auto first = ChildProcess::start(launch_probe(), {identifier, log, "20000"}, first_dir.text());
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(wait_for_records(log, 1).size(), 1u);

  HWND hidden = FindWindowW(window_class.c_str(), window_title.c_str());
  HWND queue = queue_window_of(first->pid());
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(queue, nullptr);
  const LONG_PTR style = GetWindowLongPtrW(hidden, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(hidden, GWL_EXSTYLE);
  attack.run(hidden, queue);
  // Past anything posted by the attack.
  send_bounded(hidden, WM_NULL, 0, 0);

  // The first start puts right what it can when its loop next wakes.
  HWND found = wait_for_windows(first->pid(), window_class, window_title);
  EXPECT_TRUE(first->running());
  ASSERT_NE(found, nullptr) << "no hidden window to hand over to";
  if (!attack.destroys) {
    EXPECT_EQ(found, hidden);
  }
  EXPECT_EQ(GetAncestor(found, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindowLongPtrW(found, GWL_STYLE), style);
  EXPECT_EQ(GetWindowLongPtrW(found, GWL_EXSTYLE), ex_style);
  EXPECT_EQ(narrow(text_of(found)), narrow(window_title));
  EXPECT_EQ(narrow(text_of(queue_window_of(first->pid()))), "");

  expect_later_start_arrives(*first, identifier, log, later_dir, "rapor.pdf");
}

TEST(SingleInstanceWin, WhatOtherProcessesDoToTheWindowsKeepsNoLaterStartOut) {
  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    survive(attack);
  }
}

// A message as a later start would send it: the folder, then NUL and each
// argument.
std::string message_of(const std::string& folder, const std::vector<std::string>& args) {
  return shell::encode_second_start(folder, args);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SingleInstanceWin, AMessageLargerThanACommandLineIsRefusedAndOneAtTheLimitTaken) {
  // 32,767 UTF-16 units for the folder, and as many for the arguments with
  // the NUL before each; counted in units, not bytes.
  struct Case {
    const char* name;
    ULONG_PTR kind;
    std::string folder;
    std::vector<std::string> args;
    bool taken;
  };
  const std::string ascii_limit = repeated("x", 32766);  // its NUL makes 32,767
  const std::vector<Case> cases = {
      {"arguments at the limit", 1543, "C:\\a", {ascii_limit}, true},
      {"arguments one over", 1543, "C:\\a", {ascii_limit + "x"}, false},
      {"empty arguments at the limit", 1543, "C:\\a", std::vector<std::string>(32767), true},
      {"empty arguments one over", 1543, "C:\\a", std::vector<std::string>(32768), false},
      {"folder at the limit", 1543, repeated("ğ", 32767), {"a"}, true},
      {"folder one over", 1543, repeated("ğ", 32768), {"a"}, false},
      {"the most bytes a real start sends",
       1543,
       repeated("日", 32767),
       {repeated("日", 32766)},
       true},
      {"two units each, one over", 1543, "C:\\a", {repeated("😀", 16383) + "x"}, false},
      {"two units each, at the limit", 1543, "C:\\a", {repeated("😀", 16383)}, true},
  };
  int taken = 0;
  for (const Case& c : cases) taken += c.taken ? 1 : 0;

  const std::string identifier = fresh_identifier();
  ScratchDir dir;
  auto first = start_first(identifier, dir, taken + 1);
  ASSERT_TRUE(first);
  HWND hidden = FindWindowW(wide(identifier + "-sic").c_str(), wide(identifier + "-siw").c_str());
  ASSERT_NE(hidden, nullptr);
  for (const Case& c : cases) {
    std::string bytes = message_of(c.folder, c.args);
    COPYDATASTRUCT data{c.kind, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR answer = 99;
    EXPECT_TRUE(SendMessageTimeoutW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                    SMTO_NORMAL, 30000, &answer))
        << c.name;
    EXPECT_EQ(answer, c.taken ? TRUE : FALSE) << c.name;
  }
  // The legacy form is held to the same limit.
  using namespace std::string_literals;
  EXPECT_EQ(send_copy(hidden, 1542, "C:\\a|" + ascii_limit + "x"), FALSE);
  EXPECT_EQ(send_copy(hidden, 1542, "C:\\a|son"s), TRUE);
  EXPECT_EQ(first->process.wait(kLimit), static_cast<std::uint32_t>(kDone));

  auto records = wait_for_records(first->log, taken + 2, 1s);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(taken + 2));
  std::size_t at = 1;
  for (const Case& c : cases) {
    if (!c.taken) continue;
    // Not EXPECT_EQ: a failure would print texts of 32,767 units.
    EXPECT_TRUE(records[at]["cwd"] == c.folder) << c.name;
    EXPECT_TRUE(records[at]["args"] == json(c.args)) << c.name;
    ++at;
  }
  EXPECT_EQ(records[at], (json{{"cwd", "C:\\a"}, {"args", json::array({"son"})}}));
}

TEST(SingleInstanceWin, AMillionArgumentsAreRefusedBeforeAnyFileIsLookedUp) {
  const std::string identifier = unique_name("com.zenvora.test-launch-");
  ScratchDir first_dir;
  ScratchDir later_dir;
  ASSERT_TRUE(platform::write_file(later_dir.file("hepsi.pdf"), "%PDF"));
  ASSERT_TRUE(platform::write_file(later_dir.file("sonra.pdf"), "%PDF"));
  std::string log = first_dir.file("first.log");
  auto first = ChildProcess::start(launch_probe(), {identifier, log, "60000"}, first_dir.text());
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(wait_for_records(log, 1).size(), 1u);
  HWND hidden = FindWindowW(wide(identifier + "-sic").c_str(), wide(identifier + "-siw").c_str());
  ASSERT_NE(hidden, nullptr);

  // A file that exists, then a million relative names that do not.
  std::vector<std::string> args = {"Zenvora.exe", "hepsi.pdf"};
  args.resize(1000002, "a");
  std::string bytes = message_of(windows_path(later_dir.text()), args);
  COPYDATASTRUCT data{1543, static_cast<DWORD>(bytes.size()), bytes.data()};
  DWORD_PTR answer = 99;
  // Looking each name up would hold the receiver for half a minute.
  EXPECT_TRUE(SendMessageTimeoutW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(answer, FALSE);

  // Only the later start's own file: nothing of the refused message.
  expect_later_start_arrives(*first, identifier, log, later_dir, "sonra.pdf");
}

TEST(SingleInstanceWin, AFolderAndThousandsOfEmptyArgumentsHoldUpNoLaterStart) {
  const std::string identifier = unique_name("com.zenvora.test-launch-");
  ScratchDir first_dir;
  ScratchDir later_dir;
  ASSERT_TRUE(platform::write_file(later_dir.file("sonra.pdf"), "%PDF"));
  std::string log = first_dir.file("first.log");
  auto first = ChildProcess::start(launch_probe(), {identifier, log, "60000"}, first_dir.text());
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(wait_for_records(log, 1).size(), 1u);
  HWND hidden = FindWindowW(wide(identifier + "-sic").c_str(), wide(identifier + "-siw").c_str());
  ASSERT_NE(hidden, nullptr);

  // Within the limits: each empty argument names the folder, which is no
  // file. Looked up one by one on the loop, it held the first start for
  // half a minute.
  std::string bytes = message_of(windows_path(later_dir.text()), std::vector<std::string>(32767));
  std::thread sender([hidden, &bytes] {
    COPYDATASTRUCT data{1543, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR answer = 99;
    EXPECT_TRUE(SendMessageTimeoutW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                    SMTO_NORMAL, 60000, &answer));
    EXPECT_EQ(answer, TRUE);
  });
  const auto began = std::chrono::steady_clock::now();
  expect_later_start_arrives(*first, identifier, log, later_dir, "sonra.pdf");
  // Within the later start's own limit for its hand-over; it usually takes
  // well under a second.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  sender.join();
}

}  // namespace
}  // namespace zv::test
