/*
 * Tells the Windows shell that file associations changed, then increments a process-wide atomic
 * counter that tests read back.
 */
#include <shlobj.h>
#include <windows.h>

#include <atomic>

#include "platform/shell_notify.h"

namespace zv::platform {
namespace {
std::atomic<std::uint64_t> notifications{0};
}  // namespace

void notify_associations_changed() {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  ++notifications;
}

std::uint64_t associations_changed_count() { return notifications.load(); }

}  // namespace zv::platform
