/*
 * Host side: every file is refused with kNoSignatureVerifier, unread.
 */
#include "platform/trust.h"

namespace zv::platform {

std::expected<void, std::string> verify_code_signature(const OpenedFile&) {
  return std::unexpected(std::string(kNoSignatureVerifier));
}

}  // namespace zv::platform
