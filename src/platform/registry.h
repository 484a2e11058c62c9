// The registry: the current user's keys and the classes root, with string
// values. Windows uses the real registry. The host has no registry, so it
// keeps a per-user stand-in below $XDG_CONFIG_HOME/zenvora-registry (default
// ~/.config): one folder per key, matched without regard to ASCII letter case,
// each key's values in one file replaced atomically. The host's classes root
// reads HKEY_CURRENT_USER\Software\Classes first and then the store's
// machine-wide part (HKEY_LOCAL_MACHINE\Software\Classes, which the program
// never writes); writes to it go to the current user's classes.
//
// Paths are UTF-8 with "\" between key names. Every function may be called
// from any thread. Errors carry the system's code and its error text
// ("<message> (os error N)"): Win32 error codes on windows, errno on the host.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::platform {

enum class RegistryRoot { current_user, classes_root };

// The value types that the program writes or reads; the numbers are Windows'.
enum class RegistryValueType : std::uint32_t {
  none = 0,
  sz = 1,
  expand_sz = 2,
  binary = 3,
  dword = 4,
  multi_sz = 7,
};

struct RegistryError {
  long code = 0;
  std::string text;  // the system's error text for `code`
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::none;
  std::string data;  // the raw bytes, as stored (UTF-16LE for the text types)
};

template <typename T>
using RegistryResult = std::expected<T, RegistryError>;

// An open key; closed when destroyed or by close(). Move-only.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool is_open() const;
  void close();

  // Creates `path` below this key, with every missing key along it
  // (non-volatile, all access, default security), or opens it if it exists.
  RegistryResult<RegistryKey> create_subkey(std::string_view path) const;

  // Sets a REG_SZ value: the text as UTF-16 (invalid UTF-8 becomes U+FFFD)
  // with its terminating NUL counted in the data. An empty name is the
  // key's default value.
  RegistryResult<void> set_string(std::string_view name, std::string_view text) const;

  // Sets a value of any type from raw bytes.
  RegistryResult<void> set_value(std::string_view name, RegistryValueType type,
                                 std::string_view data) const;

  RegistryResult<RegistryValue> read_value(std::string_view name) const;

  // The value as text: REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ
  // count as text, with trailing zero characters dropped; other types fail.
  RegistryResult<std::string> read_text(std::string_view name) const;

  // Names of the direct subkeys and of the values, in no particular order.
  RegistryResult<std::vector<std::string>> subkey_names() const;
  RegistryResult<std::vector<std::string>> value_names() const;

 private:
  // One of the two, by target: the Win32 HKEY, or the key's folder in the
  // host's store (empty when closed).
  void* handle_ = nullptr;
  std::string folder_;

  friend struct RegistryKeyAccess;  // the target's implementation
};

// Creates `path` below `root` with every missing key along it, as
// RegistryKey::create_subkey does, and returns it open with all access.
RegistryResult<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path);

// Opens an existing key for reading (KEY_READ).
RegistryResult<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path);

// Deletes the key with all its subkeys and values. A missing key is an error
// (code 2 on both targets); an empty path is refused, never the whole root.
RegistryResult<void> delete_registry_tree(RegistryRoot root, std::string_view path);

// How read_text turns stored data into text, or nothing for a type that is
// not text. Shared by both targets.
std::optional<std::string> registry_value_text(const RegistryValue& value);

}  // namespace zv::platform
