// Code signatures (Authenticode): whether a file carries a valid signature
// whose signer the system trusts. Windows asks the system's trust
// verification; the host has no verifier and refuses every file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace zv::platform {

// The host's refusal: there is nothing to check a signature with.
inline constexpr std::string_view kNoSignatureVerifier =
    "no code signature verifier on this system";

// Succeeds only when the held file carries an intact Authenticode signature
// that chains to a root the system trusts for code signing. Any signer so
// trusted is accepted. Revocation is not checked. Otherwise the error is the
// system's error text for the verifier's result (on the host,
// kNoSignatureVerifier). Reads through the held handle, so what is checked
// is what stays held; blocks; any thread.
std::expected<void, std::string> verify_code_signature(const OpenedFile& file);

}  // namespace zv::platform
