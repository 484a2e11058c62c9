/*
 * Creates the Windows backend's top-level windows, which carry no web view, and turns RGBA pixels
 * into icons. build registers the shared class, creates the window with creating_main_window set
 * so window_proc accepts its creation messages, enters the object in main_owners, then sizes the
 * window from its logical inner size scaled by the window's DPI. window_proc finds each message's
 * object through main_owners: it enforces the minimum inner size, follows DPI changes, and on
 * WM_NCDESTROY drops the entry and reports the label to the host unless the destructor turned
 * reporting off. The DPI-aware user32 calls are looked up at run time, with older calls as
 * fallback.
 */
#include <cstring>
#include <vector>

#include "base/utf.h"
#include "platform/errors.h"
#include "platform/win32_win.h"
#include "shell/win/win_backend.h"

namespace zv::shell::win {
namespace {

using platform::wide;

constexpr const wchar_t* kWindowClass = L"ZvShellWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

WindowOwners<MainWindow> main_owners;
// Set while this thread creates a window of the class: only then do its
// creation messages come from the system (sent from outside, WM_NCCREATE
// would rename the window).
bool creating_main_window = false;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Through void*: FARPROC's own type matches no real signature.
void* user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(user32, name));
}

// MulDiv rounds to the nearest pixel: 800 logical pixels at 144 DPI give 800 * 144 / 96 = 1200.
int scaled(std::uint32_t logical, UINT dpi) {
  return MulDiv(static_cast<int>(logical), static_cast<int>(dpi), kDefaultDpi);
}

std::expected<void, std::string> register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // Every build after the first registers again, so an existing class is not an error.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the window class: " +
                           zv::platform::last_os_error_text());
  }
  return {};
}

}  // namespace

UINT window_dpi(HWND window) {
  // Looked up on the first call only; null where user32 lacks the call, and then the device
  // context decides.
  static const auto get_dpi =
      reinterpret_cast<GetDpiForWindowFn>(user32_function("GetDpiForWindow"));
  UINT dpi = 0;
  if (get_dpi != nullptr && window != nullptr) dpi = get_dpi(window);
  // GetDC(nullptr) gives the screen's context, so a null window still yields the system DPI; 96 is
  // the last resort.
  if (dpi == 0) {
    HDC dc = GetDC(window);
    if (dc != nullptr) {
      dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
      ReleaseDC(window, dc);
    }
  }
  return dpi == 0 ? kDefaultDpi : dpi;
}

RECT outer_rect_for_inner(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust =
      reinterpret_cast<AdjustForDpiFn>(user32_function("AdjustWindowRectExForDpi"));
  RECT rect{0, 0, width, height};
  // The fallback ignores `dpi` and measures the frame at the system DPI. The rectangle starts at
  // 0,0, so left and top come out negative and callers take right - left as the width.
  if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return rect;
}

HICON icon_from_rgba(const WindowIcon& icon) {
  const std::size_t width = icon.width, height = icon.height;
  // The 4096 cap keeps width * height * 4 far from overflow and within LONG; a 16 by 16 icon needs
  // exactly 1024 bytes.
  if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
      icon.rgba.size() != width * height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(width);
  header.bV5Height = -static_cast<LONG>(height);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  const auto* in = reinterpret_cast<const unsigned char*>(icon.rgba.data());
  for (std::size_t i = 0; i < width * height; ++i) {
    // With these masks each 32-bit pixel lies in memory as B, G, R, A, so red and blue swap
    // places.
    out[4 * i + 0] = in[4 * i + 2];
    out[4 * i + 1] = in[4 * i + 1];
    out[4 * i + 2] = in[4 * i + 0];
    out[4 * i + 3] = in[4 * i + 3];
  }
  // The alpha channel decides; the mask (rows padded to 16 bits) shows all.
  std::vector<unsigned char> mask_bits(((width + 15) / 16) * 2 * height, 0);
  // For a 20-pixel-wide icon each mask row takes (20 + 15) / 16 * 2 = 4 zeroed bytes.
  HBITMAP mask =
      CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, mask_bits.data());
  HICON made = nullptr;
  if (mask != nullptr) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    made = CreateIconIndirect(&info);
    DeleteObject(mask);
  }
  // Both bitmaps are deleted on every path, whether or not the icon was made.
  DeleteObject(color);
  return made;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Cleared first because DestroyWindow delivers WM_NCDESTROY before it returns, and no report
    // may follow.
    report_close_ = false;
    DestroyWindow(window_);
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

std::expected<void, std::string> MainWindow::build(const WindowSettings& settings,
                                                   const std::optional<WindowIcon>& icon) {
  if (auto registered = register_window_class(window_proc); !registered) return registered;
  min_inner_size_ = settings.min_inner_size;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The flag spans only CreateWindowExW, during which WM_NCCREATE and WM_CREATE arrive
  // synchronously.
  creating_main_window = true;
  window_ = CreateWindowExW(kExStyle, kWindowClass, wide(settings.title).c_str(), kStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, instance, nullptr);
  creating_main_window = false;
  if (window_ == nullptr) {
    return std::unexpected("cannot create the window: " + zv::platform::last_os_error_text());
  }
  // From here on the minimum size holds; the size is set just below.
  main_owners.add(window_, this);
  // The size depends on the DPI of the screen the system placed it on.
  UINT dpi = this->dpi();
  RECT outer = outer_rect_for_inner(scaled(settings.inner_size.width, dpi),
                                    scaled(settings.inner_size.height, dpi), kStyle, kExStyle, dpi);
  // SWP_NOMOVE keeps the place the system chose; only the outer size, frame included, changes.
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (icon) {
    icon_ = icon_from_rgba(*icon);
    if (icon_ != nullptr) {
      // One image serves both sizes; icon_ stays alive until the destructor because the window
      // goes on using the handle.
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
  }
  return {};
}

void MainWindow::show(bool maximized) {
  if (window_ == nullptr) return;
  ShowWindow(window_, maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window_);
}

UINT MainWindow::dpi() const { return window_dpi(window_); }

void MainWindow::deliver_event(const std::string&, const std::string&, const std::string&) {
  // No web view: there is no page to deliver to.
}

void MainWindow::unminimize() {
  if (window_ != nullptr && IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

void MainWindow::set_focus() {
  if (window_ == nullptr) return;
  SetForegroundWindow(window_);
  SetFocus(window_);
}

void MainWindow::close() {
  // report_close_ stays true here, so the WM_NCDESTROY that follows reports the label to the host.
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK MainWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindow* self = main_owners.find(window);
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
      if (!creating_main_window) return message == WM_NCCREATE ? TRUE : 0;
      break;
    case WM_GETMINMAXINFO:
      // Also sent while the window is being created, before it has an owner.
      if (self != nullptr && self->min_inner_size_) {
        UINT dpi = window_dpi(window);
        RECT outer =
            outer_rect_for_inner(scaled(self->min_inner_size_->width, dpi),
                                 scaled(self->min_inner_size_->height, dpi), kStyle, kExStyle, dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // Minimum sizes are outer pixels, worked out afresh at the window's current DPI on every
        // request.
        info->ptMinTrackSize.x = outer.right - outer.left;
        info->ptMinTrackSize.y = outer.bottom - outer.top;
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The system's suggested rectangle keeps the logical size on the new screen, so it is taken
      // as it stands.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY:
      if (self != nullptr) {
        // The entry and window_ go before the report: should window_closed destroy this object,
        // its destructor finds window_ null and destroys nothing twice, and self is not touched
        // after the report.
        main_owners.remove(window);
        self->window_ = nullptr;
        LRESULT result = DefWindowProcW(window, message, wparam, lparam);
        if (self->report_close_) self->platform_.host().window_closed(self->label_);
        return result;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zv::shell::win
