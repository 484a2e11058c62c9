/*
 * Points XDG_CONFIG_HOME at a fresh scratch folder for as long as a RegistrySandbox lives, so the
 * host store is created there. On destruction it restores the earlier value, or unsets the
 * variable if there was none.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include "registry_fixture.h"
#include "test_support.h"

namespace zv::test {

struct RegistrySandbox::State {
  ScratchDir config;
  std::optional<std::string> previous;
};

RegistrySandbox::RegistrySandbox() : state_(std::make_unique<State>()) {
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) state_->previous = old;
  ::setenv("XDG_CONFIG_HOME", state_->config.path().c_str(), 1);
}

RegistrySandbox::~RegistrySandbox() {
  if (state_->previous) {
    ::setenv("XDG_CONFIG_HOME", state_->previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace zv::test
