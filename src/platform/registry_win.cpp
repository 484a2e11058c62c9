// The registry on windows: thin wrappers over the advapi32 calls.
#include <windows.h>

#include <utility>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace {

// Keeps the numeric status and adds the system's message for it, so every failing call in this
// file reports both.
RegistryError error_from(LSTATUS status) {
  auto code = static_cast<DWORD>(status);
  return RegistryError{static_cast<long>(code), os_error_text(code)};
}

// Only classes_root maps to HKEY_CLASSES_ROOT; every other RegistryRoot value maps to
// HKEY_CURRENT_USER.
HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::classes_root ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

}  // namespace

// Reaches RegistryKey's private handle_. adopt wraps a raw HKEY in a new RegistryKey, which then
// holds it until close() releases it.
struct RegistryKeyAccess {
  static HKEY handle(const RegistryKey& key) { return static_cast<HKEY>(key.handle_); }
  static RegistryKey adopt(HKEY handle) {
    RegistryKey key;
    key.handle_ = handle;
    return key;
  }

  // RegCreateKeyExW opens the key if it exists and creates it otherwise, asking for full access.
  // The key is non-volatile, so it is kept on disk.
  static RegistryResult<RegistryKey> create(HKEY parent, std::string_view path) {
    HKEY created = nullptr;
    LSTATUS status =
        RegCreateKeyExW(parent, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
    return adopt(created);
  }

  // Enumerates subkey or value names with one of the two RegEnum calls.
  template <typename Enum>
  static RegistryResult<std::vector<std::string>> names(HKEY key, Enum enumerate) {
    std::vector<std::string> out;
    // Key names have at most 255 characters, value names 16,383.
    std::wstring buffer(16384, L'\0');
    // length is reset on each pass because the enumerate call overwrites it with the name's
    // length, without the terminator. An error other than ERROR_NO_MORE_ITEMS drops the names
    // already collected.
    for (DWORD index = 0;; ++index) {
      auto length = static_cast<DWORD>(buffer.size());
      LSTATUS status = enumerate(key, index, buffer.data(), &length);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
      out.push_back(narrow(buffer.data(), length));
    }
    return out;
  }
};

bool RegistryKey::is_open() const { return handle_ != nullptr; }

void RegistryKey::close() {
  // std::exchange nulls handle_ before the key is closed, so a second close() does nothing.
  if (handle_ != nullptr) RegCloseKey(static_cast<HKEY>(std::exchange(handle_, nullptr)));
}

RegistryResult<RegistryKey> RegistryKey::create_subkey(std::string_view path) const {
  return RegistryKeyAccess::create(RegistryKeyAccess::handle(*this), path);
}

RegistryResult<void> RegistryKey::set_value(std::string_view name, RegistryValueType type,
                                            std::string_view data) const {
  // The data bytes are passed unchanged, with no UTF-8 conversion, so callers must supply the
  // encoding that the type expects. Only the name is widened.
  LSTATUS status = RegSetValueExW(
      RegistryKeyAccess::handle(*this), wide(name).c_str(), 0, static_cast<DWORD>(type),
      reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
  return {};
}

RegistryResult<RegistryValue> RegistryKey::read_value(std::string_view name) const {
  HKEY key = RegistryKeyAccess::handle(*this);
  std::wstring value_name = wide(name);
  RegistryValue value;
  DWORD size = 0;
  LSTATUS status = ERROR_MORE_DATA;
  // The value can grow between the two calls; ask again until it fits.
  while (status == ERROR_MORE_DATA) {
    DWORD type = REG_NONE;
    // The first query only asks for the size. An error here, such as a missing value, leaves the
    // loop and is returned below.
    status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) break;
    value.data.assign(size, '\0');
    // When the value grew, this returns ERROR_MORE_DATA with size set to the new length, and the
    // loop allocates again.
    status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(value.data.data()), &size);
    value.type = static_cast<RegistryValueType>(type);
  }
  if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
  // A value that shrank between the calls leaves size smaller than the buffer, so the spare bytes
  // are trimmed.
  value.data.resize(size);
  return value;
}

RegistryResult<std::string> RegistryKey::read_text(std::string_view name) const {
  auto value = read_value(name);
  if (!value) return std::unexpected(std::move(value.error()));
  auto text = registry_value_text(*value);
  // Errors from read_value pass through unchanged. A value that registry_value_text cannot render
  // is reported as ERROR_UNSUPPORTED_TYPE.
  if (!text) return std::unexpected(error_from(ERROR_UNSUPPORTED_TYPE));
  return std::move(*text);
}

RegistryResult<std::vector<std::string>> RegistryKey::subkey_names() const {
  return RegistryKeyAccess::names(
      RegistryKeyAccess::handle(*this), [](HKEY key, DWORD index, wchar_t* name, DWORD* length) {
        return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
      });
}

RegistryResult<std::vector<std::string>> RegistryKey::value_names() const {
  return RegistryKeyAccess::names(
      RegistryKeyAccess::handle(*this), [](HKEY key, DWORD index, wchar_t* name, DWORD* length) {
        return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
      });
}

RegistryResult<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path) {
  return RegistryKeyAccess::create(root_key(root), path);
}

RegistryResult<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  HKEY opened = nullptr;
  // The key is opened with KEY_READ only, unlike create, which asks for KEY_ALL_ACCESS.
  LSTATUS status = RegOpenKeyExW(root_key(root), wide(path).c_str(), 0, KEY_READ, &opened);
  if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
  return RegistryKeyAccess::adopt(opened);
}

RegistryResult<void> delete_registry_tree(RegistryRoot root, std::string_view path) {
  // An empty path would empty the whole root.
  if (path.empty()) return std::unexpected(error_from(ERROR_INVALID_PARAMETER));
  // Removes the key together with all its subkeys and values.
  LSTATUS status = RegDeleteTreeW(root_key(root), wide(path).c_str());
  if (status != ERROR_SUCCESS) return std::unexpected(error_from(status));
  return {};
}

}  // namespace zv::platform
