// The host backend: GTK 3 windows, one WebKitWebView each, all on one
// WebKitWebContext whose profile lives in the shell's local data folder.
// Calls and events travel as user messages between the web views and our
// extension in the engine's web processes (channel.h); the local pages are
// served on zenvora://localhost/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "shell/backend.h"

namespace zv::shell::gtk {

class GtkPlatform final : public backend::Platform {
 public:
  GtkPlatform() = default;
  ~GtkPlatform() override;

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

 private:
  backend::Host* host_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::atomic<bool> ended_{false};
  bool running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

// The web context on the profile's data manager, with the rendering path that
// suits this machine and the web process sandboxed (engine.cpp).
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* manager);

// The label that the shell gave a web view, or "" for one it did not make.
std::string webview_label(WebKitWebView* view);

// The zenvora:// request handler (schemes.cpp).
void register_schemes(WebKitWebContext* context, GtkPlatform& platform);

// Where the engine finds our web-process extension: a folder beside the
// executable, or the installed one (channel.cpp); error: neither holds it.
std::expected<std::string, std::string> find_extension_folder();
// The extension's start-up data for this context (channel.cpp).
GVariant* extension_data(const Context& context);
// Takes the page's calls that reach `view` (channel.cpp).
void take_calls(WebKitWebView* view, GtkPlatform& platform);
// Hands an event to the page of `view` (channel.cpp).
void send_event(WebKitWebView* view, const std::string& event, const std::string& handler_ids,
                const std::string& payload);
// download-started and the download's own signals (downloads.cpp).
void watch_downloads(WebKitWebContext* context, GtkPlatform& platform);

// Single instance over a Unix-domain socket (single_instance.cpp). In a later
// start this hands over and ends the process; in the first it returns the
// lock and listening descriptors.
struct SingleInstanceFds {
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_path;
};
std::expected<SingleInstanceFds, std::string> start_single_instance(
    const SingleInstanceNames& names, GtkPlatform& platform);

// Window and web view (window.cpp).
std::expected<std::unique_ptr<backend::WindowBackend>, std::string> make_window(
    WebKitWebContext* context, GtkPlatform& platform, const WindowSettings& settings,
    const std::optional<WindowIcon>& icon, std::string_view label);

}  // namespace zv::shell::gtk
