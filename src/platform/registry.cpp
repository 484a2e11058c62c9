// The parts of the registry layer that both targets share.
#include "platform/registry.h"

#include <utility>

#include "base/utf.h"

namespace zv::platform {

RegistryKey::~RegistryKey() { close(); }

// The source is left closed, with no handle and an empty folder, so its destructor releases
// nothing.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), folder_(std::exchange(other.folder_, {})) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    // The current key is closed before taking the other's; self-assignment is skipped so a key
    // never closes itself.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    folder_ = std::exchange(other.folder_, {});
  }
  return *this;
}

RegistryResult<void> RegistryKey::set_string(std::string_view name, std::string_view text) const {
  std::u16string wide = utf8_to_utf16(text);
  std::string data;
  // Stored as UTF-16LE, low byte first: é (U+00E9) gives E9 00, and two zero bytes end the data.
  data.reserve((wide.size() + 1) * 2);
  for (char16_t unit : wide) {
    data.push_back(static_cast<char>(unit & 0xFF));
    data.push_back(static_cast<char>(unit >> 8));
  }
  data.append(2, '\0');
  return set_value(name, RegistryValueType::sz, data);
}

std::optional<std::string> registry_value_text(const RegistryValue& value) {
  if (value.type != RegistryValueType::sz && value.type != RegistryValueType::expand_sz &&
      value.type != RegistryValueType::multi_sz) {
    return std::nullopt;
  }
  std::u16string wide;
  wide.reserve(value.data.size() / 2);
  // Pairs bytes low first; an odd last byte is ignored. Trailing zero units are dropped, so
  // multi_sz a\0b\0\0 comes out as a\0b.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    auto low = static_cast<unsigned char>(value.data[i]);
    auto high = static_cast<unsigned char>(value.data[i + 1]);
    wide.push_back(static_cast<char16_t>(low | (high << 8)));
  }
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  return utf16_to_utf8(wide);
}

}  // namespace zv::platform
