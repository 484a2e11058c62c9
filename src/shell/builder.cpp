// The builder is the one place that picks the platform backend, so code that
// only uses handles links without one.
#include "shell/app.h"
#include "shell/core.h"

namespace zv::shell {

// Collects the set-up pieces in a BuilderParts held through a pointer. `build` then hands them,
// the context and the backend from `make_platform` to a new Core and starts it. A failed start
// comes back as the error, and no App is made.
Builder::Builder() : parts_(std::make_unique<detail::BuilderParts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::single_instance(SingleInstanceCallback callback) {
  parts_->single_instance = std::move(callback);
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

void Builder::add_state(const std::type_info& type, std::shared_ptr<void> object) {
  // try_emplace leaves an existing entry untouched, so the first object managed for a type wins.
  parts_->states.try_emplace(std::type_index(type), std::move(object));
}

std::expected<App, std::string> Builder::build(Context context) {
  // The parts are moved into the core, which leaves the builder's own parts moved-from.
  auto core = std::make_shared<detail::Core>(std::move(context), std::move(*parts_),
                                             backend::make_platform());
  if (auto r = core->start(); !r) return std::unexpected(r.error());
  return App(std::move(core));
}

}  // namespace zv::shell
