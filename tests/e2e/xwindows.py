"""What the window manager knows about top-level windows, read straight from
the X server with libX11 (no extra packages): the managed client list, a
window's process, title, state and frame, the work area, and the close
request a task bar sends (_NET_CLOSE_WINDOW, as wmctrl -c does). Also a
plain top-level window of our own that hears close requests, as a browser
window would.
"""

import ctypes
import ctypes.util
import os

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_Display = ctypes.c_void_p
_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong

_lib.XOpenDisplay.restype = _Display
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XDefaultRootWindow.restype = _Window
_lib.XDefaultRootWindow.argtypes = [_Display]
_lib.XInternAtom.restype = _Atom
_lib.XInternAtom.argtypes = [_Display, ctypes.c_char_p, ctypes.c_int]
_lib.XGetAtomName.restype = ctypes.c_void_p
_lib.XGetAtomName.argtypes = [_Display, _Atom]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XGetWindowProperty.argtypes = [
    _Display, _Window, _Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, _Atom,
    ctypes.POINTER(_Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_lib.XSendEvent.argtypes = [_Display, _Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_lib.XFlush.argtypes = [_Display]
_lib.XSync.argtypes = [_Display, ctypes.c_int]
_lib.XCloseDisplay.argtypes = [_Display]
_lib.XCreateSimpleWindow.restype = _Window
_lib.XCreateSimpleWindow.argtypes = [_Display, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_lib.XChangeProperty.argtypes = [_Display, _Window, _Atom, _Atom, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_void_p, ctypes.c_int]
_lib.XSetWMProtocols.argtypes = [_Display, _Window, ctypes.POINTER(_Atom), ctypes.c_int]
_lib.XMapWindow.argtypes = [_Display, _Window]
_lib.XDestroyWindow.argtypes = [_Display, _Window]
_lib.XPending.argtypes = [_Display]
_lib.XNextEvent.argtypes = [_Display, ctypes.c_void_p]
_lib.XGetGeometry.argtypes = [
    _Display, _Window, ctypes.POINTER(_Window), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
    ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
_lib.XTranslateCoordinates.argtypes = [
    _Display, _Window, _Window, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(_Window)]

# A window may go away between listing and asking; the default handler would
# end this process for the BadWindow that follows.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_lib.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASK = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", _Display), ("window", _Window), ("message_type", _Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


class Display:
    def __init__(self):
        self.dpy = _lib.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        self.root = _lib.XDefaultRootWindow(self.dpy)

    def close(self):
        _lib.XCloseDisplay(self.dpy)

    def atom(self, name):
        return _lib.XInternAtom(self.dpy, name.encode(), 0)

    def atom_name(self, atom):
        p = _lib.XGetAtomName(self.dpy, atom)
        if not p:
            return None
        name = ctypes.string_at(p).decode()
        _lib.XFree(p)
        return name

    def _property(self, window, name):
        """(format, raw bytes, item count) or None."""
        actual_type, fmt = _Atom(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _lib.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1 << 20, 0, 0,
                                         ctypes.byref(actual_type), ctypes.byref(fmt),
                                         ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        # Format 32 comes as C longs.
        size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}
        raw = ctypes.string_at(data.value, count.value * size.get(fmt.value, 1))
        _lib.XFree(data)
        return fmt.value, raw, count.value

    def _longs(self, window, name):
        found = self._property(window, name)
        if found is None or found[0] != 32:
            return []
        return list((ctypes.c_ulong * found[2]).from_buffer_copy(found[1]))

    def client_windows(self):
        """The top-level windows the window manager manages."""
        return self._longs(self.root, "_NET_CLIENT_LIST")

    def pid(self, window):
        values = self._longs(window, "_NET_WM_PID")
        return values[0] if values else None

    def windows_of(self, pid):
        return [w for w in self.client_windows() if self.pid(w) == pid]

    def title(self, window):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            found = self._property(window, name)
            if found is not None:
                return found[1].decode("utf-8", "replace")
        return None

    def states(self, window):
        return {self.atom_name(a) for a in self._longs(window, "_NET_WM_STATE")}

    def work_area(self):
        """(x, y, width, height) of the first desktop."""
        values = self._longs(self.root, "_NET_WORKAREA")
        return tuple(values[:4]) if len(values) >= 4 else None

    def frame_extents(self, window):
        values = self._longs(window, "_NET_FRAME_EXTENTS")
        return tuple(values[:4]) if len(values) >= 4 else (0, 0, 0, 0)

    def geometry(self, window):
        """(x, y, width, height) of the client area, in root coordinates."""
        root, x, y = _Window(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _lib.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x),
                                 ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                 ctypes.byref(border), ctypes.byref(depth)):
            return None
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), _Window()
        _lib.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(rx),
                                   ctypes.byref(ry), ctypes.byref(child))
        return rx.value, ry.value, w.value, h.value

    def outer_geometry(self, window):
        """(x, y, width, height) of the window with its frame."""
        x, y, width, height = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, width + left + right, height + top + bottom

    def screen_size(self):
        found = self.geometry(self.root)
        return found[2:] if found else None

    def _send_to_root(self, window, message, data):
        event = _Event()
        event.message.type = _CLIENT_MESSAGE
        event.message.send_event = 1
        event.message.window = window
        event.message.message_type = self.atom(message)
        event.message.format = 32
        for i, value in enumerate(data):
            event.message.data[i] = value
        _lib.XSendEvent(self.dpy, self.root, 0, _SUBSTRUCTURE_MASK, ctypes.byref(event))
        _lib.XSync(self.dpy, 0)

    def request_close(self, window):
        """Asks the window manager to close the window, as a task bar does."""
        self._send_to_root(window, "_NET_CLOSE_WINDOW", [0, 2])

    def set_maximized(self, window, maximized):
        """_NET_WM_STATE add (or remove) both maximised states."""
        self._send_to_root(window, "_NET_WM_STATE",
                           [1 if maximized else 0, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                            self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2])

    def create_window(self, title, width, height):
        """A mapped top-level window of ours that takes WM_DELETE_WINDOW."""
        window = _lib.XCreateSimpleWindow(self.dpy, self.root, 0, 0, width, height, 0, 0, 0xFFFFFF)
        protocols = (_Atom * 1)(self.atom("WM_DELETE_WINDOW"))
        _lib.XSetWMProtocols(self.dpy, window, protocols, 1)
        pid = (ctypes.c_long * 1)(os.getpid())
        _lib.XChangeProperty(self.dpy, window, self.atom("_NET_WM_PID"), 6, 32, 0, pid, 1)
        self.set_title(window, title)
        _lib.XMapWindow(self.dpy, window)
        _lib.XSync(self.dpy, 0)
        return window

    def set_title(self, window, title):
        data = title.encode()
        _lib.XChangeProperty(self.dpy, window, self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"),
                             8, 0, data, len(data))
        _lib.XSync(self.dpy, 0)

    def close_requested(self, window):
        """Whether a WM_DELETE_WINDOW for `window` has come (reads what is
        queued, waits for nothing)."""
        asked = False
        event = _Event()
        while _lib.XPending(self.dpy):
            _lib.XNextEvent(self.dpy, ctypes.byref(event))
            m = event.message
            if (m.type == _CLIENT_MESSAGE and m.window == window and
                    m.message_type == self.atom("WM_PROTOCOLS") and
                    m.data[0] == self.atom("WM_DELETE_WINDOW")):
                asked = True
        return asked

    def destroy(self, window):
        _lib.XDestroyWindow(self.dpy, window)
        _lib.XSync(self.dpy, 0)

    def minimize(self, window):
        """WM_CHANGE_STATE to IconicState, as a task bar minimises."""
        self._send_to_root(window, "WM_CHANGE_STATE", [3])
