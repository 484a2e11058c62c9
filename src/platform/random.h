// Random bytes from the system's cryptographic generator, for keys, state
// values and unique names. Callable from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace zv::platform {

// Fills `out` entirely. windows: ProcessPrng of bcryptprimitives.dll, else
// BCryptGenRandom with the system's preferred generator; host: getrandom.
std::expected<void, std::string> random_bytes(std::span<std::byte> out);

}  // namespace zv::platform
