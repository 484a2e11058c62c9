// Files and folders by path text (UTF-8; UTF-16 at the Win32 calls). Errors
// are the system's error text, or "out of memory". Callable from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zv::platform {

enum class FileKind { none, regular, directory, other };

// What the path names, links followed; none when nothing is there or the
// path cannot be examined.
FileKind file_kind(std::string_view path);

// Whether the path names a regular file, links followed.
bool is_regular_file(std::string_view path);

// The whole file as bytes, in one piece. "out of memory" when the content
// cannot be held.
std::expected<std::string, std::string> read_file(std::string_view path);

// Creates the file, or empties it when it exists, and writes all the bytes.
std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes);

// Replaces the file's content as one step: the bytes go to a new file in the
// same folder, flushed, which is then renamed over the old one. A failure at
// any point leaves the old file as it was (a crash may leave a stray
// temporary file beside it). The folder must exist.
std::expected<void, std::string> write_file_atomically(std::string_view path,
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

}  // namespace zv::platform
