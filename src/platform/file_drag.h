// Dragging one file out of the program's window with the system's drag and
// drop: the file is offered for copying only, with a picture under the
// pointer whose top-left corner is the pointer's position. windows: OLE with
// the shell's data object of the file; host: a GTK drag of its file:// URI.
#pragma once

#include <span>
#include <string_view>

namespace zv::platform {

// Runs the drag of the file at `path` (links resolved to the file's
// canonical path) and returns when it has ended, dropped or cancelled. The
// drag follows the left button: without it held, there is no drag and the
// call returns at once. A failure at any point ends it quietly: no drag, or
// a drag without the picture when only `png` cannot be used. Nothing is
// reported.
// `native_window`: the HWND (windows) or the GtkWindow* (host) of the window
// the drag starts from; null starts nothing. UI thread only.
void start_file_drag(void* native_window, std::string_view path,
                     std::span<const unsigned char> png);

}  // namespace zv::platform
