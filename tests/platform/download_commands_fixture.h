// Shared pieces of the download command tests: a scratch folder with real
// files, a state of records, and stub programs under names of their own in
// the test program's folder, where the program search looks first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "downloads/commands.h"
#include "downloads/recording.h"
#include "test_support.h"

namespace zv::downloads {

class DownloadCommandsTest : public testing::Test {
 protected:
  // Puts a record of `path` first, as a finished download would.
  std::string record(const std::string& path, std::uint64_t time = 1) {
    insert_download_record(state_.records, make_download_record(path, time));
    return path;
  }

  // A path in the scratch folder; "/" in `name` becomes the target's separator.
  std::string path_of(std::string_view name) const {
    std::u8string text = (dir_.path() / test::fs_path(name)).make_preferred().u8string();
    return std::string(text.begin(), text.end());
  }

  // A real file in the scratch folder (created with its parent folders).
  std::string make_file(std::string_view name, std::string_view content = "x") {
    const std::string path = path_of(name);
    std::filesystem::create_directories(test::fs_path(path).parent_path());
    std::ofstream(test::fs_path(path), std::ios::binary) << content;
    return path;
  }

  test::ScratchDir dir_;
  DownloadState state_;
};

// The stub under a fresh name in the test program's folder, logging its start
// to a file of the scratch folder. Removed again at the end.
class StubProgram {
 public:
  StubProgram(std::string_view stem, const test::ScratchDir& dir)
      : name_(test::unique_name(stem, ".exe")),
        stub_(test::own_folder(), name_),
        log_(dir.file(name_ + ".log")),
        env_("ZV_STUB_LOG", log_) {}

  const std::string& name() const { return name_; }
  std::optional<test::StubCall> call() const { return test::wait_for_stub_call(log_); }

 private:
  std::string name_;
  test::InstalledStub stub_;
  std::string log_;
  test::ScopedEnv env_;
};

// A program name the search finds nowhere.
inline std::string missing_program() { return test::unique_name("zv-missing", ".exe"); }

}  // namespace zv::downloads
