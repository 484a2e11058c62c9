// Windows side of file_drag.h, open to tests: the steps of a drag before the
// system's drag loop, each of which can be checked on its own.
#pragma once

#include <windows.h>
// After windows.h.
#include <ole2.h>
#include <shlobj.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/win32_win.h"

namespace zv::platform::file_drag {

// The steps that prepare a drag, in their order.
enum class Step {
  none,
  window,          // the window has a native handle
  ole,             // OLE is initialised on this thread (once per process)
  canonical_path,  // the file's final path (GetFinalPathNameByHandleW), plain form if same file
  item_list,       // ILCreateFromPathW
  item_array,      // SHCreateShellItemArrayFromIDLists with the one item
  data_object,     // the array's BindToHandler(BHID_DataObject, IID_IDataObject)
};

struct Prepared {
  Step reached = Step::none;   // the last step that succeeded
  std::string canonical_path;  // from Step::canonical_path on
  ComPtr<IDataObject> data;    // at Step::data_object
};

// Calls OleInitialize the first time and gives that outcome every time.
bool ole_ready();

// Runs the steps in order and stops at the first that fails.
Prepared prepare(HWND window, std::string_view path);

// A drop source with a reference count of 1: Escape cancels, releasing the
// left button drops, the system's cursors show the feedback.
ComPtr<IDropSource> make_drop_source();

// The PNG as a 32 bits per pixel bitmap of premultiplied BGRA (decoded with
// WIC); null when it cannot be decoded or made. The caller deletes it.
HBITMAP make_drag_bitmap(std::span<const unsigned char> png);

// The drag image of `bitmap`: its size as GetObjectW reports it (128 x 128
// when that fails), the pointer at the top-left corner, colour key 0.
SHDRAGIMAGE describe_drag_image(HBITMAP bitmap);

// Gives `data` the drag image made of `png` through the system's drag-image
// helper; any failure leaves it without one.
void attach_drag_image(IDataObject* data, std::span<const unsigned char> png);

}  // namespace zv::platform::file_drag
