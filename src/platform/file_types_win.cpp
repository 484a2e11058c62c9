/*
 * Asks AssocIsDangerous about the dotted extension; an empty one, or one whose NUL would cut the
 * wide text short, gives false.
 */
#include <windows.h>
// shlwapi.h needs windows.h first.
#include <shlwapi.h>

#include "platform/file_types.h"
#include "platform/win32_win.h"

namespace zv::platform {

bool is_dangerous_file_type(std::string_view extension) {
  if (extension.empty() || extension.find('\0') != std::string_view::npos) return false;
  const std::wstring type = L"." + wide(extension);
  return AssocIsDangerous(type.c_str()) != FALSE;
}

}  // namespace zv::platform
