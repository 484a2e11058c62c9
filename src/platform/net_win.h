// Windows side of net.h, open to tests.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace zv::platform {

// Whether the process `pid` runs as this process's user (the user SIDs of
// the two tokens are equal). An error when that process cannot be opened
// and asked, as another user's process as a rule cannot.
std::expected<bool, std::string> process_of_own_user(std::uint32_t pid);

}  // namespace zv::platform
