// Shared pieces of the tests: a scratch folder removed at the end.
#pragma once

#include <filesystem>

namespace zv::test {

// A fresh, empty folder below the system's temporary folder.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zv::test
