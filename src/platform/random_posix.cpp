/*
 * Fills the whole span from getrandom, looping because one call may return fewer bytes than asked
 * and retrying calls a signal interrupted; any other error is returned.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/random.h"

namespace zv::platform {

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace zv::platform
