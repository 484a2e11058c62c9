#include "platform/trust.h"

namespace zv::platform {

std::expected<void, std::string> verify_code_signature(std::string_view) {
  return std::unexpected(std::string(kNoSignatureVerifier));
}

}  // namespace zv::platform
