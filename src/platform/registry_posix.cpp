// The host's registry stand-in. Layout below the store folder:
//   HKEY_CURRENT_USER/<key>/<subkey>/...   one folder per key
//   <key folder>/%values                    that key's values (JSON, data in hex)
// Folder names are key names with "%" and "/" (and a name of only dots)
// written as %XX, so no key can be called "%values" and leftovers named
// "%tmp-..." are never taken for keys. A values file is replaced by writing a
// temporary file and renaming it over the old one, which a crash of the
// program cannot leave half written (a crash of the system can). Writers take
// an flock on the store's lock file, so concurrent writers lose no value.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/error_text.h"
#include "base/hex.h"
#include "base/json_writer.h"
#include "base/utf.h"
#include "platform/registry.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

// Begins with %, which encode_name always escapes, so no key folder can have this name.
constexpr const char* kValuesFile = "%values";
constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
// The classes root lives below HKEY_CURRENT_USER\Software\Classes in the store; see store_names.
constexpr const char* kClasses[] = {"Software", "Classes"};

RegistryError error_from(int code) {
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return RegistryError{code, format_os_error(message, code)};
}

std::unexpected<RegistryError> failure(int code) { return std::unexpected(error_from(code)); }

std::unexpected<RegistryError> failure(const std::error_code& ec) { return failure(ec.value()); }

// XDG_CONFIG_HOME counts only when absolute; otherwise HOME, then the password entry's home, then
// /. Example: XDG_CONFIG_HOME=cfg and HOME=/home/u give /home/u/.config/zenvora-registry.
fs::path store_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      struct passwd* entry = getpwuid(getuid());
      home = entry != nullptr ? entry->pw_dir : "/";
    }
    base = fs::path(home) / ".config";
  }
  return base / "zenvora-registry";
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal length and equal bytes after folding A-Z only, so Run and RUN match while É and é, being
// non-ASCII, do not.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Escapes % and / always, and dots only when the whole name is dots: a%b/c becomes a%25b%2Fc, ..
// becomes %2E%2E, and a.b stays as it is.
std::string encode_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool only_dots = name.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (char c : name) {
    if (c == '%' || c == '/' || (only_dots && c == '.')) {
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The key name of a folder, or nothing for a folder that names no key.
std::optional<std::string> decode_name(std::string_view folder) {
  // Accepts only the exact form encode_name writes: %61 decodes to a but re-encodes as a, and %2f
  // is not upper case, so both are refused; %values and %tmp- names fail because v and t are not
  // hex digits.
  std::string out;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '%') {
      out += folder[i];
      continue;
    }
    // A % needs two characters after it; a name ending in %2 names no key.
    if (i + 2 >= folder.size()) return std::nullopt;
    int high = hex_digit_value(static_cast<unsigned char>(folder[i + 1]));
    int low = hex_digit_value(static_cast<unsigned char>(folder[i + 2]));
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (out.empty() || encode_name(out) != folder) return std::nullopt;
  return out;
}

// Splits a key path at "\". Empty names are refused, as Windows refuses them.
std::optional<std::vector<std::string>> split_path(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty()) return std::nullopt;
    names.push_back(utf8_lossy(name));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

bool is_folder(const fs::path& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of the subkey `name` of the key in `parent`, if it exists.
RegistryResult<std::optional<fs::path>> find_subkey(const fs::path& parent, std::string_view name) {
  // The folder is scanned instead of opened by name because names match without regard to case; if
  // two folders differ only in case, the first one the scan reaches wins.
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return failure(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Files such as %values and the lock file, and names that fail decode_name, are passed over.
    auto decoded = decode_name(it->path().filename().string());
    if (decoded && same_name(*decoded, name) && is_folder(it->path())) {
      return std::optional<fs::path>(it->path());
    }
  }
  // An error from increment is reported here instead of returning a partial result.
  if (ec) return failure(ec);
  return std::optional<fs::path>();
}

// Walks from `folder` along `names`, making missing keys when `create` is set.
RegistryResult<fs::path> walk(fs::path folder, const std::vector<std::string>& names, bool create) {
  for (const std::string& name : names) {
    auto found = find_subkey(folder, name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) {
      folder = std::move(**found);
      continue;
    }
    // Without create, the first missing name ends the walk with ENOENT, the code 2 that
    // delete_registry_tree reports for a missing key.
    if (!create) return failure(ENOENT);
    // A new folder gets the name as given, encoded; an existing key keeps the case it was created
    // with. Mode 0700 gives access to the owner only.
    fs::path made = folder / encode_name(name);
    if (::mkdir(made.c_str(), 0700) != 0) return failure(errno);
    folder = std::move(made);
  }
  return folder;
}

// The names below the store folder that `root` and `path` stand for, for
// creating and deleting.
std::optional<std::vector<std::string>> store_names(RegistryRoot root, std::string_view path) {
  // Example: classes_root with A\B gives HKEY_CURRENT_USER, Software, Classes, A, B; an empty path
  // gives just the root's names.
  auto names = split_path(path);
  if (!names) return std::nullopt;
  std::vector<std::string> out{kCurrentUser};
  if (root == RegistryRoot::classes_root)
    out.insert(out.end(), std::begin(kClasses), std::end(kClasses));
  out.insert(out.end(), names->begin(), names->end());
  return out;
}

// Holds the store's writer lock for its lifetime.
class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Creates the store folder first so the lock file can exist before any key does. flock blocks
  // until no other writer holds it, retrying when a signal interrupts.
  RegistryResult<void> acquire(const fs::path& store) {
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return failure(ec);
    // The lock file sits at the store's top level beside the root folders; being a file, it is
    // never taken for a key.
    fd_ = ::open((store / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return failure(errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return failure(errno);
    }
    return {};
  }

 private:
  int fd_ = -1;
};

// Process id plus a per-process counter keeps names apart between processes and threads, e.g.
// %tmp-values-4211-0; the %t start makes decode_name refuse it.
std::string temporary_name(std::string_view what) {
  static std::atomic<unsigned> counter{0};
  return "%tmp-" + std::string(what) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

struct StoredValue {
  std::string name;
  RegistryValue value;
};

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view text) {
  // Odd length or a non-hex character makes the whole value unreadable.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit_value(static_cast<unsigned char>(text[i]));
    int low = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// The values of the key in `folder`; a key without a values file has none.
RegistryResult<std::vector<StoredValue>> load_values(const fs::path& folder) {
  // A missing key folder is ENOENT, but a key with no values file simply has no values yet.
  if (!is_folder(folder)) return failure(ENOENT);
  int fd = ::open((folder / kValuesFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::vector<StoredValue>{};
    return failure(errno);
  }
  std::string text;
  char buffer[4096];
  // Reads the whole file in 4096-byte pieces, retrying reads a signal interrupted.
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return failure(code);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Parsed without exceptions; unparsable text yields a value that is not an object and fails the
  // check below as EBADMSG.
  auto json = nlohmann::json::parse(text, nullptr, false);
  std::vector<StoredValue> values;
  if (!json.is_object() || !json.contains("values") || !json["values"].is_array()) {
    return failure(EBADMSG);
  }
  // One malformed entry fails the whole load rather than being dropped.
  for (const auto& entry : json["values"]) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("type") || !entry["type"].is_number_unsigned() || !entry.contains("data") ||
        !entry["data"].is_string()) {
      return failure(EBADMSG);
    }
    auto data = from_hex(entry["data"].get<std::string>());
    if (!data) return failure(EBADMSG);
    values.push_back(
        {entry["name"].get<std::string>(),
         {static_cast<RegistryValueType>(entry["type"].get<std::uint32_t>()), std::move(*data)}});
  }
  return values;
}

RegistryResult<void> save_values(const fs::path& folder, const std::vector<StoredValue>& values) {
  std::string out = "{\"values\":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    json::append_key(out, "name");
    json::append_string(out, values[i].name);
    out += ',';
    json::append_key(out, "type");
    json::append_uint(out, static_cast<std::uint32_t>(values[i].value.type));
    out += ',';
    json::append_key(out, "data");
    json::append_string(out, to_hex(values[i].value.data));
    out += '}';
  }
  out += "]}\n";

  fs::path temporary = folder / temporary_name("values");
  // O_EXCL makes a clash with an existing file fail instead of writing into it.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errno);
  size_t written = 0;
  while (written < out.size()) {
    ssize_t n = ::write(fd, out.data() + written, out.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return failure(code);
    }
    written += static_cast<size_t>(n);
  }
  // rename replaces the old values file in one step, so readers see either the old or the new
  // content; on any failure the temporary file is removed.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), (folder / kValuesFile).c_str()) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return failure(code);
  }
  return {};
}

}  // namespace

// The one way into RegistryKey's private folder_: adopt wraps a folder path as an open key.
struct RegistryKeyAccess {
  static const std::string& folder(const RegistryKey& key) { return key.folder_; }
  static RegistryKey adopt(fs::path folder) {
    RegistryKey key;
    key.folder_ = folder.string();
    return key;
  }
};

// On the host an open key is only a folder path; closing clears it and releases nothing else.
bool RegistryKey::is_open() const { return !folder_.empty(); }

void RegistryKey::close() { folder_.clear(); }

RegistryResult<RegistryKey> RegistryKey::create_subkey(std::string_view path) const {
  if (folder_.empty()) return failure(EBADF);
  auto names = split_path(path);
  if (!names) return failure(EINVAL);
  StoreLock lock;
  if (auto locked = lock.acquire(store_folder()); !locked) return std::unexpected(locked.error());
  // Checked only once the lock is held, so a concurrent delete_registry_tree, which takes the same
  // lock, cannot remove the key between the check and the walk.
  if (!is_folder(folder_)) return failure(ENOENT);
  // An empty path walks nowhere and returns another key for this same folder.
  auto folder = walk(folder_, *names, true);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return RegistryKeyAccess::adopt(std::move(*folder));
}

RegistryResult<void> RegistryKey::set_value(std::string_view name, RegistryValueType type,
                                            std::string_view data) const {
  if (folder_.empty()) return failure(EBADF);
  StoreLock lock;
  if (auto locked = lock.acquire(store_folder()); !locked) return std::unexpected(locked.error());
  // Load, change and save all happen under the lock, so two writers cannot each save a copy
  // missing the other's value.
  auto values = load_values(folder_);
  if (!values) return std::unexpected(std::move(values.error()));
  std::string value_name = utf8_lossy(name);
  RegistryValue value{type, std::string(data)};
  bool replaced = false;
  for (StoredValue& stored : *values) {
    // Names match without regard to ASCII case; a replaced value keeps its first spelling, and a
    // new one goes to the end.
    if (same_name(stored.name, value_name)) {
      stored.value = std::move(value);
      replaced = true;
      break;
    }
  }
  if (!replaced) values->push_back({std::move(value_name), std::move(value)});
  return save_values(folder_, *values);
}

RegistryResult<RegistryValue> RegistryKey::read_value(std::string_view name) const {
  if (folder_.empty()) return failure(EBADF);
  // Reads take no lock: because saves replace the file by rename, a reader sees a whole file, old
  // or new.
  auto values = load_values(folder_);
  if (!values) return std::unexpected(std::move(values.error()));
  std::string value_name = utf8_lossy(name);
  for (StoredValue& stored : *values) {
    if (same_name(stored.name, value_name)) return std::move(stored.value);
  }
  return failure(ENOENT);
}

RegistryResult<std::string> RegistryKey::read_text(std::string_view name) const {
  auto value = read_value(name);
  if (!value) return std::unexpected(std::move(value.error()));
  auto text = registry_value_text(*value);
  // Types other than the three text types fail with EINVAL.
  if (!text) return failure(EINVAL);
  return std::move(*text);
}

RegistryResult<std::vector<std::string>> RegistryKey::subkey_names() const {
  if (folder_.empty()) return failure(EBADF);
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return failure(ec);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto decoded = decode_name(it->path().filename().string());
    // Only folders whose names decode are listed, so the values file and leftover temporaries
    // never appear as subkeys.
    if (decoded && is_folder(it->path())) names.push_back(std::move(*decoded));
  }
  if (ec) return failure(ec);
  return names;
}

RegistryResult<std::vector<std::string>> RegistryKey::value_names() const {
  if (folder_.empty()) return failure(EBADF);
  auto values = load_values(folder_);
  if (!values) return std::unexpected(std::move(values.error()));
  std::vector<std::string> names;
  for (StoredValue& stored : *values) names.push_back(std::move(stored.name));
  return names;
}

RegistryResult<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path) {
  auto names = store_names(root, path);
  if (!names) return failure(EINVAL);
  fs::path store = store_folder();
  StoreLock lock;
  // Locked before walking, so two callers creating the same path do not race on mkdir; the second
  // finds the folder the first made.
  if (auto locked = lock.acquire(store); !locked) return std::unexpected(locked.error());
  auto folder = walk(store, *names, true);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return RegistryKeyAccess::adopt(std::move(*folder));
}

RegistryResult<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  auto names = store_names(root, path);
  if (!names) return failure(EINVAL);
  fs::path store = store_folder();
  auto folder = walk(store, *names, false);
  // Only a missing key falls back to HKEY_LOCAL_MACHINE, and for the whole path: if
  // Software\Classes\A exists for the user but A\B only machine-wide, the user walk fails and the
  // machine-wide one is used. Other errors are returned as they are.
  if (!folder && root == RegistryRoot::classes_root && folder.error().code == ENOENT) {
    (*names)[0] = kLocalMachine;
    folder = walk(store, *names, false);
  }
  if (!folder) return std::unexpected(std::move(folder.error()));
  return RegistryKeyAccess::adopt(std::move(*folder));
}

RegistryResult<void> delete_registry_tree(RegistryRoot root, std::string_view path) {
  auto names = store_names(root, path);
  // store_names accepts an empty path, so it is refused here to keep the root folders from being
  // deleted.
  if (!names || path.empty()) return failure(EINVAL);
  fs::path store = store_folder();
  StoreLock lock;
  if (auto locked = lock.acquire(store); !locked) return std::unexpected(locked.error());
  auto folder = walk(store, *names, false);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Out of sight in one step, then removed; a leftover is never read as a key.
  fs::path doomed = folder->parent_path() / temporary_name("deleted");
  // The rename is the step that matters; once it succeeds the key is gone to every lookup, so
  // errors from remove_all are ignored.
  if (::rename(folder->c_str(), doomed.c_str()) != 0) return failure(errno);
  std::error_code ignored;
  fs::remove_all(doomed, ignored);
  return {};
}

}  // namespace zv::platform
