#include <atomic>

#include "platform/shell_notify.h"

namespace zv::platform {
namespace {
std::atomic<std::uint64_t> notifications{0};
}  // namespace

// Nothing on the host rereads associations; only the count changes.
void notify_associations_changed() { ++notifications; }

std::uint64_t associations_changed_count() { return notifications.load(); }

}  // namespace zv::platform
