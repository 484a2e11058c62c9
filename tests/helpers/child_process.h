// A program started by a test (windows): its own working folder, its
// arguments quoted by the Windows rules, standard output and error written
// to a file, and a bounded wait. A child still running when the object goes
// is killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

class ChildProcess {
 public:
  // `program` is a full path and becomes the first argument as written;
  // empty `cwd`: this process's folder; empty `output`: the child shares
  // this process's standard handles. Texts are UTF-8 or, for names that are
  // not valid Unicode, WTF-8 (utf16_to_wtf8).
  static std::expected<ChildProcess, std::string> start(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd = "",
                                                        const std::string& output = "");
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // The exit code, or none when the child did not end in time (it is then
  // killed).
  std::optional<std::uint32_t> wait(std::chrono::milliseconds timeout);
  bool running() const;
  std::uint32_t pid() const { return pid_; }

 private:
  ChildProcess(void* process, std::uint32_t pid) : process_(process), pid_(pid) {}
  void* process_ = nullptr;
  std::uint32_t pid_ = 0;
};

// Runs the program to its end, at most `timeout`.
std::optional<std::uint32_t> run_child(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout,
                                       const std::string& cwd = "", const std::string& output = "");

}  // namespace zv::test
