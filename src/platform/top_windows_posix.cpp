// Top-level windows through the X server of $DISPLAY. One connection, opened
// on first use and kept, serves every thread under one lock; Xlib itself is
// not made thread-safe, and the web view's toolkit keeps its own connection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/utf.h"
#include "platform/top_windows.h"

namespace zv::platform {
namespace {

std::mutex& connection_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<Display*> our_display = nullptr;  // set under connection_mutex()
XErrorHandler previous_error_handler = nullptr;

// A window may vanish between two requests. Errors on our connection are
// expected then and must not reach Xlib's default handler, which exits the
// process; errors on any other connection go on to whoever handled them.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == our_display) return 0;
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// The connection, held locked for as long as this lives; null without an X
// server. A failed open is tried again on the next call.
class Connection {
 public:
  Connection() : lock_(connection_mutex()) {
    if (our_display == nullptr) {
      our_display = XOpenDisplay(nullptr);
      if (our_display != nullptr) {
        static std::once_flag handler_once;
        std::call_once(handler_once, [] { previous_error_handler = XSetErrorHandler(on_x_error); });
      }
    }
  }
  Display* get() const { return our_display; }
  Atom atom(const char* name) const { return XInternAtom(our_display, name, False); }
  Window root() const { return DefaultRootWindow(get()); }

 private:
  std::lock_guard<std::mutex> lock_;
};

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;        // format 8
  std::vector<long> longs;  // format 32 (Xlib hands these out as longs)
};

bool get_property(const Connection& x, Window window, Atom name, Atom type, Property& out) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(x.get(), window, name, 0, 1L << 20, False, type,
                                        &actual_type, &actual_format, &count, &after, &data);
  if (status != Success || actual_type == None || data == nullptr) {
    if (data != nullptr) XFree(data);
    return false;
  }
  out.type = actual_type;
  out.format = actual_format;
  if (actual_format == 8) {
    out.bytes.assign(reinterpret_cast<const char*>(data), count);
  } else if (actual_format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    out.longs.assign(values, values + count);
  }
  XFree(data);
  return true;
}

// The window manager's check window, when one runs and announces itself.
Window live_window_manager(const Connection& x) {
  const Atom check = x.atom("_NET_SUPPORTING_WM_CHECK");
  Property on_root;
  if (!get_property(x, x.root(), check, XA_WINDOW, on_root) || on_root.longs.empty()) return None;
  const Window wm = static_cast<Window>(on_root.longs[0]);
  Property on_wm;
  if (!get_property(x, wm, check, XA_WINDOW, on_wm) || on_wm.longs.empty() ||
      static_cast<Window>(on_wm.longs[0]) != wm) {
    return None;
  }
  return wm;
}

bool window_manager_supports(const Connection& x, const char* name) {
  if (live_window_manager(x) == None) return false;
  Property supported;
  if (!get_property(x, x.root(), x.atom("_NET_SUPPORTED"), XA_ATOM, supported)) return false;
  const long wanted = static_cast<long>(x.atom(name));
  return std::find(supported.longs.begin(), supported.longs.end(), wanted) != supported.longs.end();
}

std::vector<WindowHandle> top_windows() {
  Connection x;
  std::vector<WindowHandle> windows;
  if (x.get() == nullptr) return windows;
  Property clients;
  if (live_window_manager(x) != None &&
      get_property(x, x.root(), x.atom("_NET_CLIENT_LIST"), XA_WINDOW, clients)) {
    for (long w : clients.longs) windows.push_back(static_cast<WindowHandle>(w));
    return windows;
  }
  Window root_return = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x.get(), x.root(), &root_return, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::u16string units(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    units[i] = static_cast<unsigned char>(bytes[i]);
  }
  return utf16_to_utf8(units);
}

// The title as UTF-8: _NET_WM_NAME, else WM_NAME. Only STRING (Latin-1),
// UTF8_STRING and escape-free COMPOUND_TEXT are read exactly; the locale
// machinery that decodes the rest is not safe to use beside another thread.
bool window_title_utf8(const Connection& x, Window window, std::string& title) {
  const Atom utf8_string = x.atom("UTF8_STRING");
  Property name;
  if (get_property(x, window, x.atom("_NET_WM_NAME"), utf8_string, name) && name.format == 8) {
    title = utf8_lossy(name.bytes);
    return true;
  }
  Property legacy;
  if (!get_property(x, window, XA_WM_NAME, AnyPropertyType, legacy) || legacy.format != 8) {
    return false;
  }
  const bool plain_compound =
      legacy.type == x.atom("COMPOUND_TEXT") && legacy.bytes.find('\x1b') == std::string::npos;
  if (legacy.type == XA_STRING || plain_compound) {
    title = latin1_to_utf8(legacy.bytes);
  } else {
    title = utf8_lossy(legacy.bytes);
  }
  return true;
}

void send_client_message(const Connection& x, Window to, long mask, Window about, Atom type,
                         std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(x.get(), to, False, mask, &event);
}

}  // namespace

void enumerate_top_windows(const std::function<bool(WindowHandle)>& visit) {
  // The list is taken first so that visit may call back into this service.
  for (WindowHandle window : top_windows()) {
    if (!visit(window)) return;
  }
}

int read_window_title(WindowHandle window, char16_t* buffer, int size) {
  if (size <= 0) return 0;
  buffer[0] = 0;
  std::string title;
  {
    Connection x;
    if (x.get() == nullptr || window == 0 || !window_title_utf8(x, window, title)) return 0;
  }
  const std::u16string units = utf8_to_utf16(title);
  const int count = static_cast<int>(std::min<std::size_t>(units.size(), size - 1));
  std::copy_n(units.begin(), count, buffer);
  buffer[count] = 0;
  return count;
}

bool post_close_request(WindowHandle handle) {
  Connection x;
  if (x.get() == nullptr || handle == 0) return false;
  const Window window = static_cast<Window>(handle);
  bool sent = false;
  if (window_manager_supports(x, "_NET_CLOSE_WINDOW")) {
    // Source 2: a pager acting for the user, which the manager always obeys.
    send_client_message(x, x.root(), SubstructureRedirectMask | SubstructureNotifyMask, window,
                        x.atom("_NET_CLOSE_WINDOW"), {CurrentTime, 2});
    sent = true;
  } else {
    const Atom delete_window = x.atom("WM_DELETE_WINDOW");
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(x.get(), window, &protocols, &count) != 0) {
      if (std::find(protocols, protocols + count, delete_window) != protocols + count) {
        send_client_message(x, window, NoEventMask, window, x.atom("WM_PROTOCOLS"),
                            {static_cast<long>(delete_window), CurrentTime});
        sent = true;
      }
      XFree(protocols);
    }
  }
  XFlush(x.get());
  return sent;
}

bool move_resize_window(WindowHandle handle, int x_pos, int y_pos, int width, int height) {
  Connection x;
  if (x.get() == nullptr || handle == 0) return false;
  const Window window = static_cast<Window>(handle);
  // X sizes the client area; the frame the manager draws around it counts
  // towards the outer size asked for here.
  long left = 0, right = 0, top = 0, bottom = 0;
  Property extents;
  if (live_window_manager(x) != None &&
      get_property(x, window, x.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, extents) &&
      extents.longs.size() == 4) {
    left = extents.longs[0];
    right = extents.longs[1];
    top = extents.longs[2];
    bottom = extents.longs[3];
  }
  const long client_width = std::max(1L, width - left - right);
  const long client_height = std::max(1L, height - top - bottom);
  if (window_manager_supports(x, "_NET_MOVERESIZE_WINDOW")) {
    // North-west gravity: (x, y) is the frame's corner. Bits 8-11: x, y,
    // width and height given; bits 12-15: source 2, a pager.
    const long flags = NorthWestGravity | (0xF << 8) | (2 << 12);
    send_client_message(x, x.root(), SubstructureRedirectMask | SubstructureNotifyMask, window,
                        x.atom("_NET_MOVERESIZE_WINDOW"),
                        {flags, x_pos, y_pos, client_width, client_height});
  } else {
    XMoveResizeWindow(x.get(), window, x_pos, y_pos, static_cast<unsigned>(client_width),
                      static_cast<unsigned>(client_height));
  }
  XFlush(x.get());
  return true;
}

unsigned window_dpi(WindowHandle handle) {
  Connection x;
  if (x.get() == nullptr) return 0;
  // The resource text is read afresh: the copy Xlib took at connection time
  // (XResourceManagerString) would miss a later change of the setting.
  Property resources;
  if (get_property(x, x.root(), XA_RESOURCE_MANAGER, XA_STRING, resources)) {
    if (const unsigned dpi = xft_dpi_from_resources(resources.bytes); dpi != 0) return dpi;
  }
  Screen* screen = DefaultScreenOfDisplay(x.get());
  XWindowAttributes attributes;
  if (handle != 0 && XGetWindowAttributes(x.get(), static_cast<Window>(handle), &attributes) != 0 &&
      attributes.screen != nullptr) {
    screen = attributes.screen;
  }
  if (WidthMMOfScreen(screen) <= 0) return 0;
  return static_cast<unsigned>(std::lround(25.4 * WidthOfScreen(screen) / WidthMMOfScreen(screen)));
}

ScreenSize screen_size() {
  Connection x;
  if (x.get() == nullptr) return {};
  const int screen = DefaultScreen(x.get());
  return {DisplayWidth(x.get(), screen), DisplayHeight(x.get(), screen)};
}

}  // namespace zv::platform
