/*
 * Reduces the permission table to the origins its access entries name, then turns that into a
 * check of document origins. page_admission walks every command's entries, noting whether any
 * names the local origin and gathering each remote pattern source once.
 * PageAdmissionCheck::compile compiles those sources again, and admits answers for a single
 * origin.
 */
#include "shell/page_admission.h"

#include <algorithm>

#include "shell/local_pages.h"

namespace zv::shell {

PageAdmission page_admission(const PermissionTable& table) {
  PageAdmission out;
  for (const auto& [command, entries] : table.access) {
    for (const AccessEntry& entry : entries) {
      if (std::holds_alternative<LocalOrigin>(entry.origin)) {
        out.local = true;
        continue;
      }
      const std::string& source = std::get<UrlPattern>(entry.origin).source();
      if (std::find(out.patterns.begin(), out.patterns.end(), source) == out.patterns.end()) {
        out.patterns.push_back(source);
      }
    }
  }
  return out;
}

std::expected<PageAdmissionCheck, std::string> PageAdmissionCheck::compile(
    const PageAdmission& admission) {
  PageAdmissionCheck check;
  check.local_ = admission.local;
  for (const std::string& source : admission.patterns) {
    auto pattern = UrlPattern::compile(source);
    if (!pattern) return std::unexpected(source + ": " + pattern.error());
    check.patterns_.push_back(std::move(*pattern));
  }
  return check;
}

bool PageAdmissionCheck::admits(std::string_view origin) const {
  // Opaque origins and an empty string never get the API, whatever any pattern would say about
  // them.
  if (origin.empty() || origin == "null") return false;
  if (origin == backend::kLocalOrigin) return local_;
  auto url = parse_url(origin);
  if (!url || url->host.empty()) return false;
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const UrlPattern& p) { return p.matches(*url); });
}

}  // namespace zv::shell
