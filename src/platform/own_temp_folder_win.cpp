/*
 * Hands out the user's temporary folder itself, marked not made, so destruction leaves it and its
 * contents in place.
 */
#include "platform/known_folders.h"
#include "platform/own_temp_folder.h"

namespace zv::platform {

OwnTempFolder::~OwnTempFolder() = default;

std::expected<std::shared_ptr<const OwnTempFolder>, std::string> own_temp_folder() {
  auto temp = temp_folder();
  if (!temp) return std::unexpected(temp.error());
  return std::make_shared<const OwnTempFolder>(std::move(*temp), false);
}

}  // namespace zv::platform
