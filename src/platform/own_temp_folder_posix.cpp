/*
 * Makes a new 0700 folder under the temporary folder with mkdtemp and shares it; when the last
 * holder lets go, the folder is removed with everything it holds.
 */
#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/errors.h"
#include "platform/known_folders.h"
#include "platform/native_path.h"
#include "platform/own_temp_folder.h"

namespace zv::platform {

OwnTempFolder::~OwnTempFolder() {
  if (!made_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::expected<std::shared_ptr<const OwnTempFolder>, std::string> own_temp_folder() {
  auto temp = temp_folder();
  if (!temp) return std::unexpected(temp.error());
  const std::string pattern = native_path::join(*temp, "zv-XXXXXX");
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable, NUL-ended copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder 0700 under a name that did not exist before.
  if (mkdtemp(name.data()) == nullptr) return std::unexpected(last_os_error_text());
  return std::make_shared<const OwnTempFolder>(std::string(name.data()), true);
}

}  // namespace zv::platform
