// A folder of the user's own in the temporary folder, for the files of one
// attempt that must not meet a name that someone else put there first.
// host: the temporary folder is shared by every user of the machine, so the
// folder is made afresh under a random name, mode 0700, and removed with
// what it holds when it goes. windows: the temporary folder is the user's
// own and is the folder itself; nothing is made or removed. Any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace zv::platform {

class OwnTempFolder {
 public:
  OwnTempFolder(std::string path, bool made) : path_(std::move(path)), made_(made) {}
  // Removes the folder and what it holds, when it was made for this.
  ~OwnTempFolder();
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_;
};

// The folder, or the system's error text when the temporary folder is
// unknown or the new folder cannot be made.
std::expected<std::shared_ptr<const OwnTempFolder>, std::string> own_temp_folder();

}  // namespace zv::platform
