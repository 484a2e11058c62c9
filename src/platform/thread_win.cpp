#include <windows.h>

#include "platform/errors.h"
#include "platform/thread.h"

namespace zv::platform {
namespace {

DWORD WINAPI run(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes,
                                               std::function<void()> work) {
  // The size is the stack's reserve, as a linker setting would give it.
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, run, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(last_os_error_text());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace zv::platform
