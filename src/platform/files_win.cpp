#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/utf.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace {

constexpr std::string_view kOutOfMemory = "out of memory";

std::unexpected<std::string> last_error() { return std::unexpected(last_os_error_text()); }

using Handle = UniqueHandle;

// Sharing every mode lets others read, write, rename or delete the file meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what the path names, links followed, without asking for any access.
HANDLE open_for_query(const std::wstring& path) {
  // Access 0 asks only for metadata; FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder
  // too.
  return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

std::expected<void, std::string> write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so at most 1 GiB goes per call.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return last_error();
    // Only what WriteFile reports as written is dropped, so a short write continues from there.
    bytes.remove_prefix(written);
  }
  return {};
}

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether a path without the \\?\ prefix reaches the same file: the system
// would cut trailing dots and blanks, read device names and stop at MAX_PATH.
bool plain_form_is_same(std::wstring_view plain) {
  if (plain.size() >= MAX_PATH) return false;
  size_t start = 0;
  while (start < plain.size()) {
    size_t end = start;
    while (end < plain.size() && !is_sep(plain[end])) ++end;
    std::wstring_view part = plain.substr(start, end - start);
    if (!part.empty()) {
      // Each component is checked: "report." or "file " would lose its trailing dot or blank
      // without the prefix.
      if (part.back() == L'.' || part.back() == L' ') return false;
      // The device check takes the part before the first dot, upper-cased: "nul.txt" gives "NUL"
      // and "com3.log" gives "COM3", both refused; "com0" passes.
      std::wstring stem(part.substr(0, part.find(L'.')));
      for (wchar_t& c : stem) c = (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c;
      if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") return false;
      if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
          stem[3] >= L'1' && stem[3] <= L'9') {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

FileKind kind_of(const std::wstring& path) {
  Handle h(open_for_query(path));
  if (!h.valid()) return FileKind::none;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) {
    // Without file information, a disk handle counts as nothing found and any other handle as
    // other.
    return GetFileType(h.get()) == FILE_TYPE_DISK ? FileKind::none : FileKind::other;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  // A handle that is not on disk is other, never regular.
  return GetFileType(h.get()) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

}  // namespace

FileKind file_kind(std::string_view path) { return kind_of(wide(path)); }

bool is_regular_file(std::string_view path) { return file_kind(path) == FileKind::regular; }

bool is_regular_native_file(std::string_view native_path) {
  // native_wide converts the system's own spelling in place of wide.
  return kind_of(native_wide(native_path)) == FileKind::regular;
}

namespace {

// Reads from the handle's current position to the end, or to the offset
// `end` when there is one.
std::expected<std::string, std::string> read_rest(HANDLE file, std::optional<std::uint64_t> end) {
  try {
    std::string content;
    // How much may still be read; unbounded without an end.
    std::uint64_t left = UINT64_MAX;
    if (end) {
      LARGE_INTEGER at{};
      // A zero move from FILE_CURRENT yields the position: end 1000 at 200 leaves 800; a failure
      // or a position past end leaves 0.
      left = SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT) &&
                     static_cast<std::uint64_t>(at.QuadPart) < *end
                 ? *end - static_cast<std::uint64_t>(at.QuadPart)
                 : 0;
    }
    LARGE_INTEGER size{};
    // GetFileSizeEx fails on pipes; then nothing is reserved and reads start through the 64 KiB
    // chunk.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
      auto expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(size.QuadPart), left);
      if (expected > content.max_size()) return std::unexpected(std::string(kOutOfMemory));
      content.reserve(static_cast<size_t>(expected));
    }
    char chunk[65536];
    while (left > 0) {
      size_t spare = content.capacity() - content.size();
      size_t old = content.size();
      DWORD n = 0;
      BOOL ok;
      if (spare >= sizeof chunk) {
        content.resize(content.capacity());
        // Capped by the spare capacity, by left, and at 1 GiB for the DWORD count.
        ok = ReadFile(file, content.data() + old,
                      static_cast<DWORD>(std::min<std::uint64_t>({spare, left, 1u << 30})), &n,
                      nullptr);
        // n stays 0 after a failure, so the string goes back to old.
        content.resize(old + n);
      } else {
        ok = ReadFile(file, chunk, static_cast<DWORD>(std::min<std::uint64_t>(sizeof chunk, left)),
                      &n, nullptr);
        if (ok) content.append(chunk, n);
      }
      if (!ok) {
        // A broken pipe means the writer closed its end, so what was read is the content.
        if (GetLastError() == ERROR_BROKEN_PIPE) return content;
        return last_error();
      }
      if (n == 0) break;
      left -= n;
    }
    return content;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kOutOfMemory));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(kOutOfMemory));
  }
}

HANDLE open_read(std::string_view path) {
  return CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::expected<std::string, std::string> read_file(std::string_view path) {
  Handle h(open_read(path));
  if (!h.valid()) return last_error();
  return read_rest(h.get(), std::nullopt);
}

OpenedFile::State::~State() {
  // 0 and INVALID_HANDLE_VALUE both mean no handle; the companion member is destroyed after this
  // body, so after the close.
  if (handle != -1 && handle != 0) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::expected<OpenedFile, std::string> open_for_reading(std::string_view path) {
  HANDLE h = open_read(path);
  // A null handle is refused as well, so none is stored.
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return last_error();
  return OpenedFile(std::string(path), reinterpret_cast<std::intptr_t>(h));
}

std::expected<OpenedFile, std::string> open_regular_file(std::string_view path) {
  // A pipe's server must not act as this user through the connection that
  // the open makes.
  HANDLE h =
      CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return last_error();
  // Nothing owns the handle yet, so each refusal closes it.
  const auto refuse = [h](DWORD error) {
    CloseHandle(h);
    return std::unexpected(os_error_text(error));
  };
  // A pipe, console or other device would make a read wait or never end.
  // (A folder is never opened here: that takes FILE_FLAG_BACKUP_SEMANTICS.)
  if (GetFileType(h) != FILE_TYPE_DISK) return refuse(ERROR_NOT_SUPPORTED);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return refuse(GetLastError());
  return OpenedFile(std::string(path), reinterpret_cast<std::intptr_t>(h),
                    static_cast<std::uint64_t>(size.QuadPart));
}

std::expected<std::string, std::string> read_opened_file(const OpenedFile& file) {
  if (!file) return std::unexpected(os_error_text(ERROR_INVALID_HANDLE));
  return read_rest(reinterpret_cast<HANDLE>(file.native()), file.size());
}

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  // OPEN_ALWAYS and truncating, since CREATE_ALWAYS refuses hidden files.
  Handle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_error();
  // OPEN_ALWAYS keeps an existing file's content, so SetEndOfFile at offset 0 empties it first.
  if (!SetEndOfFile(h.get())) return last_error();
  if (auto written = write_all(h.get(), bytes); !written) return written;
  if (!h.close()) return last_error();
  return {};
}

namespace {

// The old file opened for writing in place, sharing everything, as the
// fallback when it cannot be replaced.
HANDLE open_in_place(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Overwrites the file's content where it is: the new bytes from the start,
// then the end cut behind them.
std::expected<void, std::string> write_in_place(Handle& h, std::string_view bytes) {
  if (auto written = write_all(h.get(), bytes); !written) return written;
  // The fresh handle writes from offset 0, then the old tail is cut: 10 new bytes over a 50 byte
  // file leave 10.
  if (!SetEndOfFile(h.get())) return last_error();
  // Flushed, as the temporary is before its rename.
  if (!FlushFileBuffers(h.get())) return last_error();
  if (!h.close()) return last_error();
  return {};
}

enum class WhenHeld { fail, write_in_place };

std::expected<void, std::string> replace_file(std::string_view path, std::string_view bytes,
                                              WhenHeld when_held) {
  const std::wstring target = wide(path);
  size_t cut = target.find_last_of(L"\\/");
  // A path like "C:name" has no separator, yet its drive prefix is the folder: folder "C:", name
  // "name".
  if (cut == std::wstring::npos && target.size() >= 2 && target[1] == L':') cut = 1;
  const std::wstring folder = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
  const std::wstring name = target.substr(folder.size());

  auto temp_name = temporary_name_for(narrow(name));
  if (!temp_name) return std::unexpected(temp_name.error());
  const std::wstring temp = folder + wide(*temp_name);

  // CREATE_NEW fails rather than reuse an existing file of that name, and share 0 keeps others out
  // while writing.
  Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr));
  if (!h.valid()) return last_error();
  auto fail = [&](std::string error) {
    // Closed before DeleteFileW, since a file open without delete sharing cannot be deleted.
    if (h.valid()) h.close();
    DeleteFileW(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(h.get(), bytes); !written) return fail(written.error());
  if (!FlushFileBuffers(h.get())) return fail(last_os_error_text());
  if (!h.close()) return fail(last_os_error_text());
  if (MoveFileExW(temp.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  const DWORD error = GetLastError();
  // Only these two errors count as the old file being held; others fail as is.
  const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
  if (when_held != WhenHeld::write_in_place || !refused) return fail(os_error_text(error));
  // An open handle on the old file can refuse the rename whatever it shares
  // (deletion too) and whatever it asked for (its attributes only), for as
  // long as it stays open: when the file itself takes writing, the bytes go
  // there.
  Handle in_place(open_in_place(target));
  // If the old file cannot be opened for writing either, the rename's error is returned.
  if (!in_place.valid()) return fail(os_error_text(error));
  DeleteFileW(temp.c_str());
  return write_in_place(in_place, bytes);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(std::string_view path,
                                                       std::string_view bytes) {
  return replace_file(path, bytes, WhenHeld::fail);
}

std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes) {
  return replace_file(path, bytes, WhenHeld::write_in_place);
}

std::expected<OpenedFile, std::string> hold_file(std::string_view path) {
  // A NUL would cut the wide path short and hold some other file.
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("path holds a NUL character"));
  }
  // Sharing reading only: no one may write, rename or delete the file while
  // the handle lives, and an earlier writer makes this open fail. A link at
  // the path is opened itself, not followed, and refused: its target could
  // be changed behind the handle.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  // Wrapped at once, so each later return closes the handle through State.
  OpenedFile held(std::string(path), reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return last_error();
  // The link itself was opened, so this attribute tells whether the path named one.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return std::unexpected(std::string(kHeldLinkRefused));
  }
  return held;
}

std::expected<void, std::string> create_directories(std::string_view path) {
  std::wstring folder = wide(path);
  // Trailing separators go, but not one after a drive letter: "C:\a\" becomes "C:\a", while "C:\"
  // stays the root.
  while (folder.size() > 1 && is_sep(folder.back()) && folder[folder.size() - 2] != L':') {
    folder.pop_back();
  }
  const auto is_directory = [&] {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  // Access denied on a name that is already a folder counts like already-exists.
  if (error == ERROR_ALREADY_EXISTS || (error == ERROR_ACCESS_DENIED && is_directory())) {
    if (is_directory()) return {};
    return std::unexpected(os_error_text(error));
  }
  if (error != ERROR_PATH_NOT_FOUND) return std::unexpected(os_error_text(error));
  size_t cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return std::unexpected(os_error_text(error));
  std::wstring parent = folder.substr(0, cut);
  // A parent "C:" becomes "C:\", the drive's root rather than its current folder.
  if (parent.size() == 2 && parent[1] == L':') parent.push_back(L'\\');
  // Ends the recursion at a root: from "C:\" the parent is "C:\" again, no shorter, so the error
  // stands.
  if (parent.size() >= folder.size()) return std::unexpected(os_error_text(error));
  if (auto made = create_directories(narrow(parent)); !made) return made;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  // Another may have made it between the two attempts; a folder there counts.
  if (GetLastError() == ERROR_ALREADY_EXISTS && is_directory()) return {};
  return last_error();
}

std::expected<void, std::string> delete_file(std::string_view path) {
  const std::wstring file = wide(path);
  if (DeleteFileW(file.c_str())) return {};
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(file.c_str());
  // Only a read-only file refused with access denied gets a second try with that bit cleared.
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return std::unexpected(os_error_text(error));
  }
  if (!SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return std::unexpected(os_error_text(error));
  }
  if (DeleteFileW(file.c_str())) return {};
  error = GetLastError();
  // The second try failed too, so the original attributes go back.
  SetFileAttributesW(file.c_str(), attributes);
  return std::unexpected(os_error_text(error));
}

namespace {

std::expected<std::string, std::string> final_path_by_handle(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return last_error();
    // The call returns the length without terminator when it fits, else the size needed with it: a
    // 300-character path returns 301 for 260 characters, then 300.
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n);
  }
  std::wstring_view text = out;
  // \\?\UNC\server\share\x loses its 8 prefix characters and regains two backslashes:
  // \\server\share\x.
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    std::wstring plain = L"\\\\" + std::wstring(text.substr(8));
    if (plain_form_is_same(plain)) return narrow(plain);
  } else if (text.starts_with(L"\\\\?\\") && text.size() >= 7 && text[5] == L':' &&
             text[6] == L'\\') {
    // \\?\C:\x becomes C:\x; the checks before make sure a drive letter and backslash follow.
    if (plain_form_is_same(text.substr(4))) return narrow(text.substr(4));
  }
  // Any other form, or one whose plain form names something else, keeps the prefix.
  return narrow(text);
}

}  // namespace

std::expected<std::string, std::string> final_path(std::string_view path) {
  Handle h(open_for_query(wide(path)));
  if (!h.valid()) return last_error();
  return final_path_by_handle(h.get());
}

std::expected<std::string, std::string> final_path_of(const OpenedFile& file) {
  if (!file) return std::unexpected(os_error_text(ERROR_INVALID_HANDLE));
  return final_path_by_handle(reinterpret_cast<HANDLE>(file.native()));
}

}  // namespace zv::platform
