// Telling the desktop shell that file associations changed, so that Explorer
// rereads its context menus. Callable from any thread; it cannot fail.
#pragma once

#include <cstdint>

namespace zv::platform {

// windows: SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST). The host has no
// shell to tell.
void notify_associations_changed();

// How many times this process has called notify_associations_changed, so
// that tests can tell whether it happened.
std::uint64_t associations_changed_count();

}  // namespace zv::platform
