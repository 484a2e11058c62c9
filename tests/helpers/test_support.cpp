/*
 * Implements the shared test helpers: scratch folders under the temporary folder, names made
 * unique by random bytes and a process-wide counter, environment variables restored on
 * destruction, and copies of the built stub. Paths travel as UTF-8 text and become
 * std::filesystem::path through u8string, so the target's narrow encoding does not matter.
 * wait_for_stub_call polls the stub's log through read_lines until the log can be read, then hands
 * its lines to the per-target parse_stub_record.
 */
#include "test_support.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"

namespace zv::test {

std::filesystem::path fs_path(std::string_view text) {
  // The bytes go unchanged into a u8string, so the path constructor reads them as UTF-8 and not in
  // the current narrow code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

std::string text_of(const std::filesystem::path& p) {
  // u8string gives the UTF-8 form on every target; its char8_t bytes are copied unchanged into a
  // plain std::string.
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string joined(std::string_view folder, std::string_view name) {
  return text_of(fs_path(folder) / fs_path(name));
}

void copy_stub(const std::string& target) {
  // Copy beside the target, then rename, so nobody starts a half-written file.
  const std::string temp = target + "." + unique_name("part");
  // No error_code is passed, so copy_file and rename throw std::filesystem::filesystem_error on
  // failure. The unique part of the temporary name keeps two tests that copy to the same target
  // from writing one temporary file.
  std::filesystem::copy_file(fs_path(stub_path()), fs_path(temp),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(fs_path(temp), fs_path(target));
}

}  // namespace

ScratchDir::ScratchDir() {
  // temp_directory_path and create_directories throw on failure, so a test fails at construction
  // and does not go on with a missing folder.
  path_ = std::filesystem::temp_directory_path() / fs_path(unique_name("zv-test"));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // With an error_code, remove_all does not throw, so a folder that cannot be deleted, for example
  // because a file in it is still open, is left behind without notice.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::text() const { return text_of(path_); }

std::string ScratchDir::file(std::string_view name) const { return joined(text(), name); }

std::string unique_name(std::string_view stem, std::string_view suffix) {
  // The result of random_bytes is ignored; the counter, shared by every call in the process, keeps
  // this process's names apart on its own.
  static std::atomic<unsigned> counter{0};
  std::array<std::byte, 6> salt{};
  (void)platform::random_bytes(salt);
  std::string out(stem);
  out += '-';
  static constexpr char kHex[] = "0123456789abcdef";
  // Each of the 6 bytes becomes two lower-case hex digits, high half first, so unique_name("part")
  // looks like part-3fa0c1d2e4b5-7: the stem, a dash, 12 digits, a dash and the counter.
  for (std::byte b : salt) {
    out.push_back(kHex[static_cast<unsigned>(b) >> 4]);
    out.push_back(kHex[static_cast<unsigned>(b) & 0xF]);
  }
  out += '-';
  out += std::to_string(counter++);
  out += suffix;
  return out;
}

// old_ is read from name_ in the initializer list, which works because name_ is declared first and
// so is initialized first. The old value, nullopt when the variable was unset, is taken before the
// change so that the destructor can restore or remove it.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(platform::environment_variable(name_)) {
  (void)platform::set_environment_variable(name_, value);
}

ScopedEnv::~ScopedEnv() { (void)platform::set_environment_variable(name_, old_); }

std::string own_folder() {
  auto exe = platform::executable_path();
  // An unknown executable path gives an empty string rather than an error.
  return exe ? text_of(fs_path(*exe).parent_path()) : std::string();
}

// ZV_STUB_PATH is a macro the build must define; this line does not compile without it.
std::string stub_path() { return ZV_STUB_PATH; }

InstalledStub::InstalledStub(std::string_view folder, std::string_view name)
    : path_(joined(folder, name)) {
  // copy_stub throws on failure, so no object is made and the destructor never runs for a failed
  // copy.
  copy_stub(path_);
}

InstalledStub::~InstalledStub() {
  std::error_code ignored;
  // Errors are ignored, so a stub that is still running, and so locked on Windows, can stay
  // behind.
  std::filesystem::remove(fs_path(path_), ignored);
}

void install_stub(std::string_view folder, std::string_view name) {
  // Nothing removes this copy; copy_stub's rename replaces a copy left by an earlier test.
  copy_stub(joined(folder, name));
}

std::optional<std::vector<std::string>> read_lines(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  // A last line without a line end is still returned, while a final line end adds no empty line:
  // "a\nb\n" and "a\nb" both give {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and an empty file
  // gives no lines.
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    lines.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::optional<StubCall> wait_for_stub_call(const std::string& path,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The first readable log ends the wait, and all of its lines go to parse_stub_record.
    if (auto lines = read_lines(path)) return parse_stub_record(std::move(*lines));
    // The deadline is checked only after a failed read, so at least one read happens, even with a
    // zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zv::test
