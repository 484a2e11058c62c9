#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

// After its web process ends the view loads its address again, but not
// without end: a page that keeps taking its process down is left blank.
constexpr std::size_t kMaxReloads = 3;
constexpr std::chrono::seconds kReloadPeriod{60};

class GtkWindowBackend final : public backend::WindowBackend {
 public:
  GtkWindowBackend(GtkPlatform& platform, std::string label)
      : platform_(platform), label_(std::move(label)) {}

  ~GtkWindowBackend() override {
    if (window_ != nullptr) {
      // Our destroy handler must not report a window that is already gone.
      g_signal_handlers_disconnect_by_data(window_, this);
      if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
      gtk_widget_destroy(window_);
    }
  }

  std::expected<void, std::string> build(WebKitWebContext* context, const WindowSettings& settings,
                                         const std::optional<WindowIcon>& icon) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(settings.inner_size.width),
                                static_cast<gint>(settings.inner_size.height));
    if (settings.min_inner_size) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<gint>(settings.min_inner_size->width);
      geometry.min_height = static_cast<gint>(settings.min_inner_size->height);
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() == static_cast<size_t>(icon->width) * icon->height * 4) {
      GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
          bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
          static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    // A page restored from the back-forward cache would keep the channel and
    // listeners that its navigation retired: every page shown is loaded anew.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
    url_ = settings.url;
    g_object_set_data_full(G_OBJECT(view_), "zv-label", g_strdup(label_.c_str()), g_free);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    take_calls(view_, platform_);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    if (settings.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    webkit_web_view_load_uri(view_, settings.url.c_str());
    gtk_widget_show_all(window_);
    return {};
  }

  void deliver_event(const std::string& event, const std::string& handler_ids,
                     const std::string& payload) override {
    if (view_ != nullptr) send_event(view_, event, handler_ids, payload);
  }

  void unminimize() override {
    if (window_ != nullptr) gtk_window_deiconify(GTK_WINDOW(window_));
  }

  void set_focus() override {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }

  void* native_handle() override { return window_; }

  void close() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkWindowBackend*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    self->platform_.host().page_committed(self->label_, uri != nullptr ? uri : "");
  }

  // The page is gone with its process: replies to the calls it was waiting
  // for have nowhere to go and its listeners are dropped; the launches it
  // did not take stay queued for the page loaded in its place.
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->platform_.host().page_committed(self->label_, "");
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->gave_up_) return;
    const auto now = std::chrono::steady_clock::now();
    while (!self->reloads_.empty() && now - self->reloads_.front() > kReloadPeriod) {
      self->reloads_.pop_front();
    }
    if (self->reloads_.size() >= kMaxReloads) {
      self->gave_up_ = true;
      std::fprintf(stderr,
                   "the web process of web view %s ended %zu times within %lld s; its page is "
                   "not loaded again\n",
                   self->label_.c_str(), kMaxReloads + 1,
                   static_cast<long long>(kReloadPeriod.count()));
      std::fflush(stderr);
      return;
    }
    self->reloads_.push_back(now);
    webkit_web_view_load_uri(view, self->url_.c_str());
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->platform_.host().window_closed(self->label_);
  }

  GtkPlatform& platform_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string url_;  // the address the window shows when it opens
  std::deque<std::chrono::steady_clock::time_point> reloads_;  // within kReloadPeriod
  bool gave_up_ = false;
};

}  // namespace

std::expected<std::unique_ptr<backend::WindowBackend>, std::string> make_window(
    WebKitWebContext* context, GtkPlatform& platform, const WindowSettings& settings,
    const std::optional<WindowIcon>& icon, std::string_view label) {
  auto window = std::make_unique<GtkWindowBackend>(platform, std::string(label));
  if (auto r = window->build(context, settings, icon); !r) return std::unexpected(r.error());
  return window;
}

}  // namespace zv::shell::gtk
