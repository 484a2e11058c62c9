// The part of the file services that both targets share.
#include "platform/files.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/random.h"

namespace zv::platform {

OpenedFile::OpenedFile(std::string path, std::intptr_t handle, std::optional<std::uint64_t> size)
    : state_(std::make_shared<State>()) {
  state_->path = std::move(path);
  state_->handle = handle;
  state_->size = size;
}

const std::string& OpenedFile::path() const {
  // A default-constructed OpenedFile has no state and so no path; a static empty string gives a
  // reference that outlives the call.
  static const std::string none;
  return state_ ? state_->path : none;
}

void OpenedFile::keep_with(std::shared_ptr<const void> companion) {
  if (state_) state_->companion = std::move(companion);
}

std::expected<std::string, std::string> temporary_name_for(std::string_view name) {
  std::array<std::byte, 8> salt{};
  // The 8 random bytes become 16 lowercase hexadecimal digits, so "a.txt" gives ".a.txt.<16
  // digits>.tmp"; a failure to get randomness comes back as its error.
  if (auto random = random_bytes(salt); !random) return std::unexpected(random.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string temp = ".";
  temp += name;
  temp += '.';
  for (std::byte b : salt) {
    // High nibble first: the byte 0x3c gives "3c".
    temp.push_back(kHex[static_cast<unsigned>(b) >> 4]);
    temp.push_back(kHex[static_cast<unsigned>(b) & 0xF]);
  }
  temp += ".tmp";
  return temp;
}

}  // namespace zv::platform
