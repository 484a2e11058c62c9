// Which pages get the page API: those whose origin some entry of the
// permission table admits, in any window. The table stays the judge of
// every call; this only keeps the API away from pages that could call
// nothing. Built in the UI process from the table and handed to the engine's
// web process as plain text, where it is compiled again.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.h"
#include "shell/url.h"

namespace zv::shell {

struct PageAdmission {
  bool local = false;                 // the shell's local pages
  std::vector<std::string> patterns;  // sources of the remote URL patterns, each once
};

// The origins that the table's access entries name, in table order.
PageAdmission page_admission(const PermissionTable& table);

class PageAdmissionCheck {
 public:
  // Error: a pattern that does not compile.
  static std::expected<PageAdmissionCheck, std::string> compile(const PageAdmission& admission);

  // `origin`: a document's origin as the engine serialises it
  // ("scheme://host[:port]", "null" when opaque).
  bool admits(std::string_view origin) const;

 private:
  bool local_ = false;
  std::vector<UrlPattern> patterns_;
};

}  // namespace zv::shell
