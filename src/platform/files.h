// Files and folders by path text (UTF-8; UTF-16 at the Win32 calls). Errors
// are the system's error text, or "out of memory". Callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zv::platform {

enum class FileKind { none, regular, directory, other };

// What the path names, links followed; none when nothing is there or the
// path cannot be examined.
FileKind file_kind(std::string_view path);

// Whether the path names a regular file, links followed.
bool is_regular_file(std::string_view path);

// The same for a path in the system's own spelling (native_arguments and
// native_working_directory in platform/process.h).
bool is_regular_native_file(std::string_view native_path);

// The whole file as bytes, in one piece. "out of memory" when the content
// cannot be held.
std::expected<std::string, std::string> read_file(std::string_view path);

// A file opened for reading: a descriptor on the host, a HANDLE on windows,
// with the path it was opened by. Copies share it; it is closed when the last
// copy goes.
class OpenedFile {
 public:
  OpenedFile() = default;
  // Takes over `handle`; with `size`, reads of it end at that offset.
  OpenedFile(std::string path, std::intptr_t handle,
             std::optional<std::uint64_t> size = std::nullopt);
  // The descriptor or HANDLE; -1 when there is none.
  std::intptr_t native() const { return state_ ? state_->handle : -1; }
  // The path the file was opened by, as given.
  const std::string& path() const;
  // Where reads of it end; none: at the end of the file.
  std::optional<std::uint64_t> size() const {
    return state_ ? state_->size : std::optional<std::uint64_t>();
  }
  explicit operator bool() const { return state_ != nullptr; }
  // Keeps `companion` (the folder the file lies in, say) until the last copy
  // goes, and lets it go after the file is closed.
  void keep_with(std::shared_ptr<const void> companion);

 private:
  struct State {
    std::string path;
    std::intptr_t handle = -1;
    std::optional<std::uint64_t> size;
    std::shared_ptr<const void> companion;  // released after the close
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
  };
  std::shared_ptr<State> state_;
};

// Opens the file for reading (others may go on reading, writing and
// deleting it, as with read_file).
std::expected<OpenedFile, std::string> open_for_reading(std::string_view path);

// Opens a regular file for reading, for paths that someone else may have
// put there: the open never waits (a FIFO, a device or a network pipe would
// otherwise hold the caller), takes no controlling terminal, and what was
// opened is checked on its descriptor or handle: a folder, FIFO, socket,
// device or pipe is refused with the system's error text. The file's size
// at this moment bounds every read of it, so a file that grows meanwhile
// still gives only the bytes it had.
std::expected<OpenedFile, std::string> open_regular_file(std::string_view path);

// Opens the file for reading and holds it, so that what is checked through
// it is what stays on disk: while it is open, no other program can write to
// it, replace, rename or delete it (windows: the handle shares reading only,
// and the open fails when someone already has the file open for writing or
// deletion; a path that names a link or another reparse point itself is
// opened without following it and refused with kHeldLinkRefused). The host
// cannot refuse others; there it only keeps the file open. A path holding a
// NUL is refused.
std::expected<OpenedFile, std::string> hold_file(std::string_view path);

inline constexpr std::string_view kHeldLinkRefused = "the path names a link, not a file";

// The rest of an opened file, from its current position (the start for a
// file just opened), as read_file reads it; never past its size().
std::expected<std::string, std::string> read_opened_file(const OpenedFile& file);

// Creates the file, or empties it when it exists, and writes all the bytes.
std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes);

// Replaces the file's content as one step: the bytes go to a new file in the
// same folder, flushed, which is then renamed over the old one. A failure at
// any point leaves the old file as it was (a crash may leave a stray
// temporary file beside it). The folder must exist.
std::expected<void, std::string> write_file_atomically(std::string_view path,
                                                       std::string_view bytes);

// write_file_atomically, except when the rename is refused because another
// program holds the old file open (windows: access denied or a sharing
// violation, as an indexer's or a scanner's handle gives, whatever it shares
// and also when it only reads the file's attributes): then, when the old
// file can be opened for writing, the bytes are written into it in place,
// since the rename would keep failing for as long as that program holds it.
// Otherwise the failure is write_file_atomically's, with the rename's error.
// The temporary file is removed either way.
std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes);

// The name of the temporary file that write_file_atomically writes beside
// the file called `name`: ".<name>.<16 random hexadecimal digits>.tmp".
std::expected<std::string, std::string> temporary_name_for(std::string_view name);

// Creates the folder and every missing parent; an existing folder is fine.
std::expected<void, std::string> create_directories(std::string_view path);

// Deletes a file, a read-only one included.
std::expected<void, std::string> delete_file(std::string_view path);

// The full path of what `path` names, links resolved. windows: the system's
// final path, without the \\?\ prefix when the plain form names the same file.
std::expected<std::string, std::string> final_path(std::string_view path);

// final_path of the opened file itself, from its handle (host: its
// descriptor), so no link or folder on the way to it is looked up again.
std::expected<std::string, std::string> final_path_of(const OpenedFile& file);

}  // namespace zv::platform
