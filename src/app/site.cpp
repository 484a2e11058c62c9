/*
 * Returns ZV_DESKTOP_URL when environment_variable yields a value, and config::default_site_url
 * otherwise.
 */
#include "app/site.h"

#include "config/identity.h"
#include "platform/process.h"

namespace zv::app {

std::string site_url() {
  if (auto value = platform::environment_variable("ZV_DESKTOP_URL")) return *value;
  return std::string(config::default_site_url);
}

}  // namespace zv::app
