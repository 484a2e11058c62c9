// Test windows shown by zv_window_stub, a second process, so that the service
// under test meets them as another program's windows.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/utf.h"
#include "platform/foreign_windows.h"
#include "test_support.h"

namespace zv::test {
namespace {

// The build knows the stub by its Unix path; under Wine that needs a drive.
std::wstring window_stub_path() {
  // The build's narrow path is widened char by char.
  const std::wstring unix_path = [] {
    const std::string path = ZV_WINDOW_STUB_PATH;
    return std::wstring(path.begin(), path.end());
  }();
  using ToDos = wchar_t*(CDECL*)(const char*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // wine_get_dos_file_name exists only under Wine, so elsewhere the lookup is null and the path is
  // used unchanged. The buffer it returns is freed from the process heap.
  auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_dos_file_name")));
  if (to_dos == nullptr) return unix_path;
  wchar_t* dos = to_dos(ZV_WINDOW_STUB_PATH);
  if (dos == nullptr) return unix_path;
  std::wstring result = dos;
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

// A log the stub has not yet created reads as empty, so polling simply sees nothing yet.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// scratch owns the folder holding the stub's log. windows keeps the stub's handles in title order.
struct ForeignWindows::Impl {
  ScratchDir scratch;
  std::filesystem::path log;
  PROCESS_INFORMATION process{};
  std::vector<platform::WindowHandle> windows;

  // hProcess is null when the stub never started. Otherwise the stub is terminated, waited for up
  // to 10 s, and both handles are closed.
  ~Impl() {
    if (process.hProcess != nullptr) {
      TerminateProcess(process.hProcess, 0);
      WaitForSingleObject(process.hProcess, 10000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
};

// Windows tests always have a desktop, so nothing is ever missing here.
std::optional<std::string> desktop_missing() { return std::nullopt; }

ForeignWindows::ForeignWindows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ForeignWindows::~ForeignWindows() = default;

std::unique_ptr<ForeignWindows> ForeignWindows::open(const std::vector<std::string>& titles,
                                                     std::string& why, ForeignWindowOptions) {
  auto impl = std::make_unique<Impl>();
  impl->log = impl->scratch.path() / "windows.log";
  // Our titles hold neither quotes nor backslashes: quoting is enough.
  std::wstring command = L"\"" + window_stub_path() + L"\" \"" + impl->log.wstring() + L"\"";
  for (const std::string& title : titles) {
    const std::u16string units = utf8_to_utf16(title);
    command += L" \"" + std::wstring(units.begin(), units.end()) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into the command line, hence the mutable buffer from command.data().
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &impl->process)) {
    why = "cannot start the window stub: error " + std::to_string(GetLastError());
    return nullptr;
  }

  // One 30-second deadline covers both the stub's readiness and the enumeration wait below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::string text = read_all(impl->log);
    // The stub reports "ready" followed by handles and a newline. For example, "ready 1234 5678\n"
    // yields two handles from the text between "ready" and the newline.
    if (const auto end = text.find('\n'); text.starts_with("ready") && end != std::string::npos) {
      std::istringstream words(text.substr(5, end - 5));
      platform::WindowHandle handle = 0;
      while (words >> handle) impl->windows.push_back(handle);
      break;
    }
    // A zero-timeout wait only checks whether the stub has already exited.
    if (WaitForSingleObject(impl->process.hProcess, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(impl->process.hProcess, &code);
      why = "the window stub ended with " + std::to_string(code) + " before it was ready";
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why = "the window stub never showed its windows";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exactly one handle per title is required.
  if (impl->windows.size() != titles.size()) {
    why = "the window stub reported " + std::to_string(impl->windows.size()) + " windows";
    return nullptr;
  }
  for (platform::WindowHandle w : impl->windows) {
    while (!is_enumerated(w)) {
      if (std::chrono::steady_clock::now() > deadline) {
        why = "the test windows never showed up in the enumeration";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return std::unique_ptr<ForeignWindows>(new ForeignWindows(std::move(impl)));
}

platform::WindowHandle ForeignWindows::handle(std::size_t index) const {
  return impl_->windows.at(index);
}

bool ForeignWindows::wait_for_close_request(std::size_t index, std::chrono::milliseconds timeout) {
  // The stub logs a line per close request. For index 1 the search is "close 1\n", which a line
  // "close 11\n" does not contain.
  const std::string wanted = "close " + std::to_string(index) + "\n";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (read_all(impl_->log).find(wanted) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<OuterRect> ForeignWindows::outer_rect(std::size_t index) {
  RECT rect;
  // GetWindowRect returns screen coordinates including the frame, matching the host's outer
  // rectangle.
  if (!GetWindowRect(reinterpret_cast<HWND>(impl_->windows.at(index)), &rect)) return {};
  return OuterRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace zv::test
