// Test windows on a second X connection of our own, so that the service under
// test meets them as another client's windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <thread>

#include "platform/foreign_windows.h"

namespace zv::test {
namespace {

// Reads at most four 32-bit items of any type and frees the returned buffer either way. The
// property counts as present only when the request succeeds and the returned type is not None.
bool has_property(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

// An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root window.
bool has_window_manager(Display* d) {
  return has_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK");
}

// A window counts as managed once it has been reparented away from the root and carries
// _NET_FRAME_EXTENTS. A failed tree query means not framed.
bool is_framed(Display* d, Window w) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return false;
  if (children != nullptr) XFree(children);
  return parent != root && has_property(d, w, "_NET_FRAME_EXTENTS");
}

}  // namespace

// Owns one X connection and its windows. close_requested is index-aligned with windows.
struct ForeignWindows::Impl {
  Display* display = nullptr;
  std::vector<Window> windows;
  std::vector<bool> close_requested;
  Atom wm_protocols = None;
  Atom wm_delete_window = None;

  // display is null when opening failed, and then there are no windows to destroy. Windows are
  // destroyed before the connection closes.
  ~Impl() {
    if (display == nullptr) return;
    for (Window w : windows) XDestroyWindow(display, w);
    XCloseDisplay(display);
  }

  // Handles every queued event without blocking. Only WM_PROTOCOLS client messages whose first
  // item is WM_DELETE_WINDOW set the flag of the matching window; other events are discarded.
  void drain_events() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != wm_protocols ||
          static_cast<Atom>(event.xclient.data.l[0]) != wm_delete_window) {
        continue;
      }
      for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] == event.xclient.window) close_requested[i] = true;
      }
    }
  }
};

ForeignWindows::ForeignWindows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ForeignWindows::~ForeignWindows() = default;

std::unique_ptr<ForeignWindows> ForeignWindows::open(const std::vector<std::string>& titles,
                                                     std::string& why,
                                                     ForeignWindowOptions options) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    why = "no X display: DISPLAY is not set (scripts/test.sh runs Xvfb with openbox)";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // A null name makes Xlib use DISPLAY, which was just checked.
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) {
    why = std::string("cannot open the X display ") + name;
    return nullptr;
  }
  Display* d = impl->display;
  impl->wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  impl->wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0);
    // Registering WM_DELETE_WINDOW makes a close arrive as a client message that drain_events can
    // see.
    XSetWMProtocols(d, w, &impl->wm_delete_window, 1);
    XMapWindow(d, w);
    impl->windows.push_back(w);
  }
  impl->close_requested.assign(titles.size(), false);
  // Flushes the creation and map requests and waits for the server, so the polling below sees
  // them.
  XSync(d, False);

  // The server hands a new connection the ids of one that has just closed, so
  // the manager's list may still name a window of an earlier test under our
  // id; only the frame on our own window shows that it has been managed.
  // Like a browser that names its window once the page has loaded, the
  // titles come only then.
  const bool managed = has_window_manager(d);
  // One 10-second deadline covers all windows together. Without a manager, only enumeration is
  // awaited.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (Window w : impl->windows) {
    while (!is_enumerated(w) || (managed && !is_framed(d, w))) {
      if (std::chrono::steady_clock::now() > deadline) {
        why = "the test windows never showed up in the enumeration";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The legacy choice stores Latin-1 bytes as WM_NAME/STRING; otherwise the UTF-8 bytes go to
  // _NET_WM_NAME/UTF8_STRING. Either way the title's bytes are stored unchanged in 8-bit format.
  const Atom name_atom = options.legacy_name ? XA_WM_NAME : XInternAtom(d, "_NET_WM_NAME", False);
  const Atom name_type = options.legacy_name ? XA_STRING : XInternAtom(d, "UTF8_STRING", False);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    XChangeProperty(d, impl->windows[i], name_atom, name_type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(titles[i].data()),
                    static_cast<int>(titles[i].size()));
  }
  // Makes sure the titles are on the server before the caller looks for them.
  XSync(d, False);
  return std::unique_ptr<ForeignWindows>(new ForeignWindows(std::move(impl)));
}

platform::WindowHandle ForeignWindows::handle(std::size_t index) const {
  return impl_->windows.at(index);
}

// Drains at least once even with a zero timeout, then every 20 ms. A flag, once set, stays set.
bool ForeignWindows::wait_for_close_request(std::size_t index, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    impl_->drain_events();
    if (impl_->close_requested.at(index)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<OuterRect> ForeignWindows::outer_rect(std::size_t index) {
  Display* d = impl_->display;
  const Window w = impl_->windows.at(index);
  // Waits until the server has handled earlier requests, such as a move, before the geometry is
  // read.
  XSync(d, False);
  Window root = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // XGetGeometry gives a position relative to the parent, which is the frame when managed. The
  // translation below replaces it with the client origin in root coordinates.
  if (XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) == 0) return {};
  Window child = None;
  if (XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child) == 0) return {};
  // The window manager's frame around the client area.
  long left = 0, right = 0, top = 0, bottom = 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Extents are ordered left, right, top, bottom. For example, a client at (100, 80) sized 300x200
  // with extents 1, 1, 24, 1 gives 99, 56, 302, 225. Without the property, the client area is
  // returned as it is.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    // Xlib hands format-32 data back as an array of long.
    const long* e = reinterpret_cast<const long*>(data);
    left = e[0];
    right = e[1];
    top = e[2];
    bottom = e[3];
  }
  if (data != nullptr) XFree(data);
  return OuterRect{static_cast<int>(x - left), static_cast<int>(y - top),
                   static_cast<int>(width + left + right), static_cast<int>(height + top + bottom)};
}

}  // namespace zv::test

namespace zv::test {

// Checks only that DISPLAY is set and non-empty; connecting is left to open.
std::optional<std::string> desktop_missing() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return "no X display: DISPLAY is not set (scripts/test.sh runs Xvfb with openbox)";
  }
  return std::nullopt;
}

}  // namespace zv::test
