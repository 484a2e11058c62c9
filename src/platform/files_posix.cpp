/*
 * Carries out the file services with POSIX descriptors. Fd owns a descriptor within one call and
 * closes it on every early return unless release hands it to an OpenedFile, whose State closes it
 * when the last copy goes. All reads go through read_rest and all writes through write_all; the
 * atomic write adds a temporary file, fsync, close and rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/errors.h"
#include "platform/files.h"

namespace zv::platform {
namespace {

constexpr std::string_view kOutOfMemory = "out of memory";

// Takes errno's text at the call, so it must come before anything that could change errno.
std::unexpected<std::string> last_error() { return std::unexpected(last_os_error_text()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, reporting the error that a delayed write may surface here.
  bool close() {
    // fd_ is cleared first, so the destructor never closes the same number again, even after a
    // failed close.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write is normal: only the n written bytes leave the view, and the loop writes the
    // rest.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

FileKind file_kind(std::string_view path) {
  struct stat st {};
  // stat follows links: a link to a folder reports directory, and a dangling link gives none.
  if (stat(std::string(path).c_str(), &st) != 0) return FileKind::none;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  return FileKind::other;
}

bool is_regular_file(std::string_view path) { return file_kind(path) == FileKind::regular; }

bool is_regular_native_file(std::string_view native_path) { return is_regular_file(native_path); }

namespace {

// Reads from the descriptor's current position to the end, or to the
// offset `end` when there is one.
std::expected<std::string, std::string> read_rest(int fd, std::optional<std::uint64_t> end) {
  try {
    std::string content;
    // How much may still be read; unbounded without an end.
    std::uint64_t left = UINT64_MAX;
    if (end) {
      // With an end, what remains is end minus the offset: end 1000 at offset 200 leaves 800; an
      // offset past it, or an lseek failure, leaves 0.
      off_t at = lseek(fd, 0, SEEK_CUR);
      left = at >= 0 && static_cast<std::uint64_t>(at) < *end ? *end - at : 0;
    }
    struct stat st {};
    // st_size only sizes the reservation; the loop stops only when read returns 0 or left runs
    // out, so a file that changes size is read as it is.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      auto expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), left);
      if (expected > content.max_size()) return std::unexpected(std::string(kOutOfMemory));
      content.reserve(static_cast<size_t>(expected));
    }
    char chunk[65536];
    while (left > 0) {
      // Read straight into spare capacity when there is some.
      size_t spare = content.capacity() - content.size();
      size_t old = content.size();
      ssize_t n;
      if (spare >= sizeof chunk) {
        // Grown to its capacity so read fills the buffer directly, then cut back to old plus what
        // was read, or to old after an error.
        content.resize(content.capacity());
        n = ::read(fd, content.data() + old, std::min<std::uint64_t>(spare, left));
        content.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
      } else {
        n = ::read(fd, chunk, std::min<std::uint64_t>(sizeof chunk, left));
        if (n > 0) content.append(chunk, static_cast<size_t>(n));
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) break;
      left -= static_cast<std::uint64_t>(n);
    }
    return content;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kOutOfMemory));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(kOutOfMemory));
  }
}

}  // namespace

std::expected<std::string, std::string> read_file(std::string_view path) {
  Fd fd(open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  return read_rest(fd.get(), std::nullopt);
}

OpenedFile::State::~State() {
  // Members are destroyed after this body, so the companion goes only after the descriptor is
  // closed.
  if (handle >= 0) ::close(static_cast<int>(handle));
}

std::expected<OpenedFile, std::string> open_for_reading(std::string_view path) {
  int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return OpenedFile(std::string(path), fd);
}

std::expected<OpenedFile, std::string> open_regular_file(std::string_view path) {
  // A FIFO would wait here for a writer, a terminal would become ours.
  Fd fd(open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat st {};
  // fstat on the open descriptor judges what was opened, not what the path names now.
  if (fstat(fd.get(), &st) != 0) return last_error();
  // A folder: what reading it would say. Anything else that is no file
  // (FIFO, device, socket): what the kernel says when it cannot open a
  // socket or a FIFO without a peer.
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(errno_text(ENXIO));
  // Reads of a regular file go on as usual for whoever reads it.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  int handle = fd.get();
  // Built before release, so if building throws, Fd still closes the descriptor; after release
  // State owns it.
  OpenedFile file(std::string(path), handle, static_cast<std::uint64_t>(st.st_size));
  (void)fd.release();
  return file;
}

std::expected<std::string, std::string> read_opened_file(const OpenedFile& file) {
  if (!file) return std::unexpected(errno_text(EBADF));
  return read_rest(static_cast<int>(file.native()), file.size());
}

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  Fd fd(open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (!fd.close()) return last_error();
  return {};
}

std::expected<void, std::string> write_file_atomically(std::string_view path,
                                                       std::string_view bytes) {
  const std::string target(path);
  const size_t slash = target.rfind('/');
  // folder keeps its slash so the temporary lands beside the target: "a/b.txt" gives "a/" and
  // "b.txt"; a bare "b.txt" gives an empty folder.
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size());

  auto temp_name = temporary_name_for(name);
  if (!temp_name) return std::unexpected(temp_name.error());
  const std::string temp = folder + *temp_name;

  // O_EXCL refuses to reuse a file that already has this random name.
  Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  // Removes the temporary on any later failure; the error text is taken as the argument, before
  // unlink can change errno.
  auto fail = [&](std::string error) {
    unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  // Flushed before the rename, so the name does not come to point at unwritten bytes.
  if (fsync(fd.get()) != 0) return fail(last_os_error_text());
  if (!fd.close()) return fail(last_os_error_text());
  if (rename(temp.c_str(), target.c_str()) != 0) return fail(last_os_error_text());
  return {};
}

// Nothing that another program holds open stops a rename here.
std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes) {
  return write_file_atomically(path, bytes);
}

std::expected<OpenedFile, std::string> hold_file(std::string_view path) {
  // A NUL would cut the path short and hold some other file.
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("path holds a NUL character"));
  }
  return open_for_reading(path);
}

std::expected<void, std::string> create_directories(std::string_view path) {
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == EEXIST) {
    // EEXIST from a name that is no folder is an error, not success.
    if (file_kind(folder) == FileKind::directory) return {};
    return std::unexpected(errno_text(error));
  }
  // Only a missing parent is worth recursing for.
  if (error != ENOENT) return std::unexpected(errno_text(error));
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::unexpected(errno_text(error));
  // Parents come first, one level per call: "a/b/c" with only "a" present makes "a/b", then
  // "a/b/c".
  if (auto parent = create_directories(folder.substr(0, slash)); !parent) return parent;
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  // Someone else may have made it between the two mkdir calls; a folder there counts.
  if (errno == EEXIST && file_kind(folder) == FileKind::directory) return {};
  return last_error();
}

std::expected<void, std::string> delete_file(std::string_view path) {
  if (unlink(std::string(path).c_str()) != 0) return last_error();
  return {};
}

std::expected<std::string, std::string> final_path(std::string_view path) {
  // With a null buffer realpath mallocs the result, hence free.
  char* resolved = realpath(std::string(path).c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::expected<std::string, std::string> final_path_of(const OpenedFile& file) {
  if (!file) return std::unexpected(errno_text(EBADF));
  // The kernel's name of the open file, kept up to date across renames.
  const std::string link = "/proc/self/fd/" + std::to_string(file.native());
  std::string out(256, '\0');
  for (;;) {
    // readlink does not report truncation, so a result filling the whole buffer may be cut; the
    // buffer then doubles, 256 to 512 and on, until the text fits with room to spare.
    ssize_t n = readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return last_error();
    if (static_cast<size_t>(n) < out.size()) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

}  // namespace zv::platform
