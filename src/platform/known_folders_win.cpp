/*
 * Finds the user's folders through SHGetKnownFolderPath for the current user, and the temp folder
 * through GetTempPathW; the cache shares the local application data folder.
 */
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/known_folders.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace {

std::expected<std::string, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // The returned string must be freed with CoTaskMemFree whether or not the call succeeds; freeing
  // a null pointer does nothing.
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::expected<std::string, std::string> result;
  if (hr == S_OK && path != nullptr) {
    result = narrow(path, wcslen(path));
  } else {
    std::string text = os_error_text(static_cast<unsigned long>(hr));
    // HRESULTs read better signed, as the system writes them.
    result = std::unexpected(
        format_os_error(text.substr(0, text.rfind(" (os error ")), static_cast<long long>(hr)));
  }
  CoTaskMemFree(path);
  return result;
}

}  // namespace

std::expected<std::string, std::string> roaming_app_data() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::expected<std::string, std::string> local_app_data() {
  return known_folder(FOLDERID_LocalAppData);
}

std::expected<std::string, std::string> downloads_folder() {
  return known_folder(FOLDERID_Downloads);
}

std::expected<std::string, std::string> cache_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

std::expected<std::string, std::string> temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  // A return above MAX_PATH + 1 is the size the path would need, terminator included, so the
  // buffer was too small.
  if (n == 0 || n > MAX_PATH + 1) return std::unexpected(last_os_error_text());
  return narrow(buffer, n);
}

}  // namespace zv::platform
