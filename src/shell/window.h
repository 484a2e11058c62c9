// Windows and their web views. A window holds exactly one web view with the
// same label. `Window` and `Webview` are handles: cheap to copy, usable from
// any thread; operations on a closed window report an error.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zv::shell {

class AppHandle;
class Webview;

namespace detail {
struct WindowRecord;
class Core;
}  // namespace detail

// The web view asks before a download starts; the handler may change the
// destination and answers allow (true) or cancel (false).
struct DownloadRequested {
  std::string url;
  std::string destination;  // the path the web view chose
};

// A download ended: `path` and `success` only when it completed.
struct DownloadFinished {
  std::string url;
  std::optional<std::string> path;
  bool success = false;
};

using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

// Runs on the UI thread. The answer counts for DownloadRequested only.
using DownloadHandler = std::function<bool(Webview&, DownloadEvent&)>;

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowSettings {
  std::string label;  // letters, digits, "-", "/", ":", "_"
  std::string url;    // loaded as it stands (an external address or zenvora://localhost/...)
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool maximized = false;
  DownloadHandler on_download;  // none: every download goes ahead
};

class Window {
 public:
  const std::string& label() const;
  AppHandle app() const;

  // Whether the window holds a web view of the same label (always so for
  // windows this shell builds; false once closed).
  bool is_webview() const;
  std::optional<Webview> webview() const;

  // Carried out on the UI thread; from another thread they return once posted.
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> set_focus() const;

  // GtkWindow* on the host, HWND on windows. UI thread only.
  std::expected<void*, std::string> native_handle() const;

 private:
  friend class detail::Core;
  friend class Webview;
  Window(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::WindowRecord> record)
      : core_(std::move(core)), record_(std::move(record)) {}
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::WindowRecord> record_;
};

class Webview {
 public:
  const std::string& label() const;
  Window window() const;
  AppHandle app() const;

  // The address of the page now shown (empty once closed).
  std::string url() const;

 private:
  friend class detail::Core;
  friend class Window;
  Webview(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::WindowRecord> record)
      : core_(std::move(core)), record_(std::move(record)) {}
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::WindowRecord> record_;
};

}  // namespace zv::shell
