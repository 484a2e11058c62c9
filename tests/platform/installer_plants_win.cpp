/*
 * Leaves the planted-name checks empty on Windows: the body ignores every argument.
 */
#include "installer_plants.h"

namespace zv::services {

void expect_downloads_past_plants(std::string_view, const std::string&, const std::string&) {}

}  // namespace zv::services
