// The drag of one file with GTK: the window starts a drag offering the
// file's URI as text/uri-list for copying, and a nested main loop runs until
// GTK ends it, so the call returns when the drag is over. The drag ends when
// the left button goes up, so one begun without that button ends at once.
#include "platform/file_drag_posix.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file_drag.h"
#include "platform/files.h"
#include "platform/images.h"

namespace zv::platform {
namespace file_drag {
namespace {

constexpr unsigned kUriListInfo = 0;

struct Session {
  std::string uri;
  cairo_surface_t* icon = nullptr;
  GdkDragContext* context = nullptr;  // set once the drag has begun
  GMainLoop* loop = nullptr;
  bool ended = false;
};

// Handlers on the window see only this drag: other drags (the web view's
// own) have other contexts.
bool ours(const Session* session, GdkDragContext* context) {
  return session->context == nullptr || session->context == context;
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* session = static_cast<Session*>(data);
  if (!ours(session, context)) return;
  if (session->icon != nullptr) gtk_drag_set_icon_surface(context, session->icon);
}

void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint info,
                 guint, gpointer data) {
  auto* session = static_cast<Session*>(data);
  if (!ours(session, context) || info != kUriListInfo) return;
  gchar* uris[] = {session->uri.data(), nullptr};
  gtk_selection_data_set_uris(selection, uris);
}

void finish(Session* session) {
  session->ended = true;
  if (session->loop != nullptr) g_main_loop_quit(session->loop);
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* session = static_cast<Session*>(data);
  if (ours(session, context)) finish(session);
}

// A failed or cancelled drag is over now: handled here, GTK skips the
// picture's slide back and ends the drag at once.
gboolean on_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer data) {
  auto* session = static_cast<Session*>(data);
  if (!ours(session, context)) return FALSE;
  finish(session);
  return TRUE;
}

// Whether the left button is down now, as the X server has it (a round
// trip, not the last event this process saw).
bool left_button_held(GtkWidget* window) {
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
  if (pointer == nullptr) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(gtk_widget_get_window(window), pointer, nullptr, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

std::optional<std::string> file_uri(std::string_view path) {
  auto canonical = final_path(path);
  if (!canonical) return std::nullopt;
  gchar* uri = g_filename_to_uri(canonical->c_str(), nullptr, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::string out(uri);
  g_free(uri);
  return out;
}

cairo_surface_t* make_drag_surface(std::span<const unsigned char> png) {
  auto decoded = decode_png_premultiplied_bgra(png);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(decoded->width), static_cast<int>(decoded->height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* bgra = decoded->bgra.data();
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    for (std::uint32_t x = 0; x < decoded->width; ++x, bgra += 4) {
      // ARGB32 is one native-endian word per pixel, already premultiplied.
      const std::uint32_t word = std::uint32_t{bgra[3]} << 24 | std::uint32_t{bgra[2]} << 16 |
                                 std::uint32_t{bgra[1]} << 8 | std::uint32_t{bgra[0]};
      std::memcpy(pixels + static_cast<std::size_t>(y) * stride + x * 4, &word, 4);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace file_drag

void start_file_drag(void* native_window, std::string_view path,
                     std::span<const unsigned char> png) {
  const std::vector<unsigned char> picture(png.begin(), png.end());
  if (native_window == nullptr || !GTK_IS_WIDGET(native_window)) return;
  // The window itself starts the drag: the web view inside it has drag
  // handlers of its own.
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(native_window));
  if (gtk_widget_get_window(window) == nullptr) return;

  auto uri = file_drag::file_uri(path);
  if (!uri) return;
  file_drag::Session session;
  session.uri = std::move(*uri);
  session.icon = file_drag::make_drag_surface(picture);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0,
                      file_drag::kUriListInfo);
  const gulong handlers[] = {
      g_signal_connect(window, "drag-begin", G_CALLBACK(file_drag::on_begin), &session),
      g_signal_connect(window, "drag-data-get", G_CALLBACK(file_drag::on_data_get), &session),
      g_signal_connect(window, "drag-end", G_CALLBACK(file_drag::on_end), &session),
      g_signal_connect(window, "drag-failed", G_CALLBACK(file_drag::on_failed), &session),
  };

  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(window, targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event != nullptr) gdk_event_free(event);
  if (context != nullptr) {
    session.context = context;
    // Only a release of the left button ends the drag, and one before the
    // pointer grab went to the web view: with the grab in place, a button
    // that is not down now (never was, or went up already) ends it at once.
    if (!session.ended && !file_drag::left_button_held(window)) gtk_drag_cancel(context);
    if (!session.ended) {
      session.loop = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(session.loop);
      g_main_loop_unref(session.loop);
    }
  }

  for (gulong handler : handlers) g_signal_handler_disconnect(window, handler);
  gtk_target_list_unref(targets);
  if (session.icon != nullptr) cairo_surface_destroy(session.icon);
}

}  // namespace zv::platform
