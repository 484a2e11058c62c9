#include "platform/registry.h"
#include "registry_fixture.h"

namespace zv::test {
namespace {

// The keys the tests write in the run's Wine prefix, which nothing else uses.
void remove_test_keys() {
  using platform::RegistryRoot;
  (void)platform::delete_registry_tree(RegistryRoot::current_user, kAssociations);
  (void)platform::delete_registry_tree(RegistryRoot::current_user, "Software\\ZenvoraTest");
}

}  // namespace

struct RegistrySandbox::State {};

RegistrySandbox::RegistrySandbox() : state_(std::make_unique<State>()) { remove_test_keys(); }

RegistrySandbox::~RegistrySandbox() { remove_test_keys(); }

}  // namespace zv::test
