// The part of the file services that both targets share.
#include "platform/files.h"

#include <array>
#include <cstddef>

#include "platform/random.h"

namespace zv::platform {

std::expected<std::string, std::string> temporary_name_for(std::string_view name) {
  std::array<std::byte, 8> salt{};
  if (auto random = random_bytes(salt); !random) return std::unexpected(random.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string temp = ".";
  temp += name;
  temp += '.';
  for (std::byte b : salt) {
    temp.push_back(kHex[static_cast<unsigned>(b) >> 4]);
    temp.push_back(kHex[static_cast<unsigned>(b) & 0xF]);
  }
  temp += ".tmp";
  return temp;
}

}  // namespace zv::platform
