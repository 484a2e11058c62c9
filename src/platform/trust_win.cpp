// Authenticode through WinVerifyTrust with the generic verify action.
#include <windows.h>
// wintrust.h needs windows.h first.
#include <softpub.h>
#include <wintrust.h>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/trust.h"

namespace zv::platform {
namespace {

// The system's text for a result code; the code is shown as the signed
// value the verifier returns.
std::string result_text(LONG code) {
  std::string message = system_message(static_cast<unsigned long>(code));
  if (message.empty()) message = "the code signature check failed";
  return format_os_error(message, code);
}

}  // namespace

std::expected<void, std::string> verify_code_signature(const OpenedFile& held) {
  std::u16string wide = utf8_to_utf16(held.path());

  // With the handle given the verifier reads the file through it instead of
  // opening the path again.
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = reinterpret_cast<LPCWSTR>(wide.c_str());
  file.hFile = reinterpret_cast<HANDLE>(held.native());

  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation needs the network (CRLs, OCSP), which an offline machine
  // lacks; a revoked but otherwise valid signature is therefore accepted.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND no_user = static_cast<HWND>(INVALID_HANDLE_VALUE);
  LONG status = WinVerifyTrust(no_user, &action, &data);

  // Frees what the verify step kept; required whatever it returned.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(no_user, &action, &data);

  if (status != 0) return std::unexpected(result_text(status));
  return {};
}

}  // namespace zv::platform
