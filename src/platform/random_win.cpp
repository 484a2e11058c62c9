#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "base/error_text.h"
#include "platform/random.h"

namespace zv::platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

// Looked up once; only from the system folder, never from beside the program.
ProcessPrngFn process_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE dll = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dll == nullptr) return ProcessPrngFn{nullptr};
    return reinterpret_cast<ProcessPrngFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "ProcessPrng")));
  }();
  return fn;
}

}  // namespace

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
  auto* data = reinterpret_cast<PUCHAR>(out.data());
  if (ProcessPrngFn prng = process_prng()) {
    // Documented never to fail.
    prng(data, out.size());
    return {};
  }
  size_t done = 0;
  while (done < out.size()) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - done, ULONG_MAX));
    NTSTATUS status = BCryptGenRandom(nullptr, data + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return std::unexpected(
          format_os_error("BCryptGenRandom failed", static_cast<long long>(status)));
    }
    done += chunk;
  }
  return {};
}

}  // namespace zv::platform
