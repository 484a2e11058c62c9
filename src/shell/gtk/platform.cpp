/*
 * Sets up the GTK shell for one process and runs its main loop. init stores the host, starts GTK,
 * and builds the WebKit context: profile data and cache folders, the extension folder and its
 * start data, and the local scheme, marked secure and given its handler. start_single_instance
 * keeps the lock descriptor, the listening descriptor and the socket path that the single-instance
 * code returns, so that they can be released later. run posts the ready callback and enters
 * gtk_main. post queues work on the GTK loop until run ends, and quit sets the exit code once.
 */
#include <unistd.h>

#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {

GtkPlatform::~GtkPlatform() {
  // Run has usually removed the socket file already; unlinking it again only fails with ENOENT.
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (listen_fd_ >= 0) close(listen_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::expected<void, std::string> GtkPlatform::init(backend::Host& host, const Context& context,
                                                   const std::string& profile_dir) {
  // The scheme handler reaches the host's assets through this pointer, so it must be set before
  // register_schemes.
  host_ = &host;
  // Window managers group and name our windows by these.
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  // Null arguments mean GTK reads no command-line options; a missing display fails init here.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display (GTK could not start)"));
  }
  std::string data = profile_dir + "/data", cache = profile_dir + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = make_web_context(manager);
  // Drops only this function's reference to the manager.
  g_object_unref(manager);

  auto extensions = find_extension_folder();
  // Without the extension folder, init fails and pages never get the page API.
  if (!extensions) return std::unexpected(extensions.error());
  webkit_web_context_set_web_extensions_directory(web_context_, extensions->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(web_context_,
                                                                 extension_data(context));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // The local scheme is marked secure before register_schemes installs its handler.
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(backend::kLocalScheme).c_str());
  register_schemes(web_context_, *this);
  watch_downloads(web_context_, *this);
  return {};
}

std::expected<void, std::string> GtkPlatform::start_single_instance(
    const SingleInstanceNames& names) {
  auto fds = gtk::start_single_instance(names, *this);
  if (!fds) return std::unexpected(fds.error());
  lock_fd_ = fds->lock_fd;
  listen_fd_ = fds->listen_fd;
  socket_path_ = fds->socket_path;
  return {};
}

int GtkPlatform::run(std::function<void()> ready) {
  running_ = true;
  // Ready becomes the first idle task, so it runs only once gtk_main is running.
  post(std::move(ready));
  // A quit before run skips the loop, and the exit code it set is returned at once.
  if (!quitting_) gtk_main();
  running_ = false;
  // From here on, post refuses work; the single-instance receiver then closes the waiting
  // connection itself.
  ended_ = true;
  // Later starts find no listener from now on; the lock goes with the process.
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  return exit_code_;
}

bool GtkPlatform::post(std::function<void()> work) {
  if (ended_) return false;
  // The heap copy runs once (G_SOURCE_REMOVE) and is deleted by the destroy callback.
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

void GtkPlatform::quit(int code) {
  // Only the first quit's code counts; later calls change nothing.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  if (running_) gtk_main_quit();
}

std::expected<std::unique_ptr<backend::WindowBackend>, std::string> GtkPlatform::create_window(
    const WindowSettings& settings, const std::optional<WindowIcon>& icon,
    std::string_view webview_label) {
  return make_window(web_context_, *this, settings, icon, webview_label);
}

std::string webview_label(WebKitWebView* view) {
  // A null view, or one never given a "zv-label", yields an empty label.
  if (view == nullptr) return "";
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "zv-label"));
  return label == nullptr ? "" : label;
}

}  // namespace zv::shell::gtk

namespace zv::shell::backend {

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace zv::shell::backend
