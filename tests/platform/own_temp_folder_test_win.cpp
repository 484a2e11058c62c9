// The temporary folder of one attempt on windows: the user's own temporary
// folder itself, which stays.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/own_temp_folder.h"

namespace zv::platform {
namespace {

TEST(OwnTempFolder, IsTheTemporaryFolderItself) {
  auto folder = own_temp_folder();
  ASSERT_TRUE(folder) << folder.error();
  const std::string path = (*folder)->path();
  EXPECT_EQ(path, temp_folder().value());
  folder->reset();
  EXPECT_EQ(file_kind(path), FileKind::directory);
}

}  // namespace
}  // namespace zv::platform
