/*
 * Sets up the start in order: load the download records, queue the first start's files, parse the
 * site address, then create the main window with download recording attached. A bad address ends
 * the process with code 1, while a failure to build the window is returned to the shell.
 */
#include "app/setup.h"

#include <cstdio>

#include "app/launch_queue.h"
#include "app/site.h"
#include "downloads/downloads_app.h"
#include "platform/process.h"
#include "shell/url.h"

namespace zv::app {
namespace {

constexpr int kStartFailureExitCode = 1;

// Window "main" is 1360×860 inside, no smaller than 900×600, and starts maximized; each download
// goes to downloads::record_download.
shell::WindowSettings main_window_settings(std::string url) {
  shell::WindowSettings settings;
  settings.label = "main";
  settings.url = std::move(url);
  settings.title = "Zenvora";
  settings.inner_size = {1360, 860};
  settings.min_inner_size = shell::LogicalSize{900, 600};
  settings.maximized = true;
  settings.on_download = downloads::record_download;
  return settings;
}

}  // namespace

std::expected<void, std::string> setup_app(shell::AppHandle& app, std::vector<std::string> args) {
  downloads::load_downloads(app);

  queue_first_launch(app, args);

  // The window loads the address as the parser reads it, not the raw text.
  auto parsed = shell::parse_url(site_url());
  if (!parsed) {
    std::fprintf(stderr, "geçersiz site adresi: %s\n", parsed.error().c_str());
    platform::exit_process(kStartFailureExitCode);
  }

  auto window = app.create_window(main_window_settings(shell::serialize_url(*parsed)));
  if (!window) return std::unexpected(window.error());
  return {};
}

std::optional<shell::Window> main_window(const shell::AppHandle& app) {
  auto window = app.window("main");
  // The window must have a web view, and that web view must also be labelled "main"; otherwise the
  // result is none.
  if (!window || !window->is_webview()) return std::nullopt;
  auto webview = window->webview();
  if (!webview || webview->label() != "main") return std::nullopt;
  return window;
}

}  // namespace zv::app
