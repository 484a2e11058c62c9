// Shared pieces of the tests: a scratch folder, environment changes undone
// at the end, and the stub program (see stub.cpp) with a reader of its log.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// A fresh, empty folder below the system's temporary folder.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as UTF-8 text, and a name inside it.
  std::string text() const;
  std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// A path text (UTF-8) as a std::filesystem::path, whatever the target's
// narrow encoding.
std::filesystem::path fs_path(std::string_view text);

// A name no other test of this run uses: stem, a random part and `suffix`.
std::string unique_name(std::string_view stem, std::string_view suffix = "");

// Sets (or removes, with none) an environment variable of this process for
// the life of the object; started programs inherit it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The folder of the running test program: the first place the program
// search looks in.
std::string own_folder();

// The stub program as built.
std::string stub_path();

// Copies the stub to folder/name (whole, in one step). The destructor
// removes it again; tests running in parallel must use names of their own.
class InstalledStub {
 public:
  InstalledStub(std::string_view folder, std::string_view name);
  ~InstalledStub();
  InstalledStub(const InstalledStub&) = delete;
  InstalledStub& operator=(const InstalledStub&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies the stub to folder/name and leaves it there (for names such as
// explorer.exe that parallel tests share; each sets its own ZV_STUB_LOG).
void install_stub(std::string_view folder, std::string_view name);

// One start of the stub as it recorded it.
struct StubCall {
  std::string command_line;       // windows: the raw command line; host: empty
  std::vector<std::string> argv;  // the program name first
};

// The lines of a text file, without their line ends; none when unreadable.
std::optional<std::vector<std::string>> read_lines(const std::string& path);

// Waits (up to `timeout`) until the stub has written its log at `path`, and
// returns the first start it records.
std::optional<StubCall> wait_for_stub_call(
    const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The lines of one stub record split by the target's record form.
StubCall parse_stub_record(std::vector<std::string> lines);

}  // namespace zv::test
