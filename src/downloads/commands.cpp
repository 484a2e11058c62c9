/*
 * Carries out the page's download commands against the recorded list. Each command that takes a
 * path first checks it with is_known_download. Commands then start an external program through one
 * helper that puts a command-specific text before the start error. Open also refuses blocked
 * types, and drag checks that the file still exists.
 */
#include "downloads/commands.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "downloads/recording.h"
#include "platform/file_types.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/process.h"

namespace zv::downloads {
namespace {

constexpr std::string_view kNotRecorded = "Bu dosya indirilenler listesinde yok.";
constexpr std::string_view kBlockedType =
    "Bu dosya türü buradan açılmaz; klasörde gösterebilirsiniz.";
constexpr std::string_view kOpenFailed = "Dosya açılamadı: ";
constexpr std::string_view kFolderFailed = "Klasör açılamadı: ";
constexpr std::string_view kUnknownPath = "unknown path";
constexpr std::string_view kFileGone = "Dosya bulunamadı; taşınmış ya da silinmiş olabilir.";

constexpr std::string_view kFileProtocolHandler = "url.dll,FileProtocolHandler";

std::unexpected<std::string> error(std::string_view text) {
  return std::unexpected(std::string(text));
}

// On failure the reply is `prefix` followed by the start error; success returns once the program
// is started.
std::expected<void, std::string> start(platform::ProgramStart program, std::string_view prefix) {
  auto started = platform::start_program(program);
  if (!started) return std::unexpected(std::string(prefix) + started.error());
  return {};
}

// Any kind except none and directory counts, so a listed record is marked present for any
// non-folder entry.
bool entry_exists(std::string_view path) {
  const platform::FileKind kind = platform::file_kind(path);
  return kind != platform::FileKind::none && kind != platform::FileKind::directory;
}

}  // namespace

bool is_blocked_open_extension(std::string_view path) {
  const auto in = [](const auto& table, const std::string& extension) {
    return std::find(std::begin(table), std::end(table), extension) != std::end(table);
  };
  // A class identifier in braces makes the shell open the file as that
  // object, whatever the name shows before it.
  const auto class_id = [](const std::string& extension) {
    // Requires more than two characters, so a bare "{}" is not counted but "{abc}" is.
    return extension.size() > 2 && extension.front() == '{' && extension.back() == '}';
  };
  // A single match among all the extensions the name may be read by is enough; an empty list
  // blocks nothing.
  for (const std::string& extension : native_path::open_extensions(path)) {
    if (in(blocked_open_extensions, extension) || in(blocked_code_extensions, extension) ||
        class_id(extension) || platform::is_dangerous_file_type(extension)) {
      return true;
    }
  }
  return false;
}

std::string zv_list_downloads(DownloadState& state) {
  return serialize_download_list(list_download_copies(state, entry_exists));
}

std::expected<void, std::string> zv_open_download(DownloadState& state, std::string_view path,
                                                  const DownloadPrograms& programs) {
  if (!is_known_download(state, path)) return error(kNotRecorded);
  // The record check comes first, so an unrecorded path gets the not-recorded text even when its
  // type is blocked.
  if (is_blocked_open_extension(path)) return error(kBlockedType);
  // The handler name and the path go as two separate ordinary arguments, not as one raw text.
  return start({.program = programs.open_file,
                .args = {platform::Argument::ordinary(std::string(kFileProtocolHandler)),
                         platform::Argument::ordinary(std::string(path))},
                .creation_flags = platform::kCreateNoWindow},
               kOpenFailed);
}

std::expected<void, std::string> zv_show_download(DownloadState& state, std::string_view path,
                                                  const DownloadPrograms& programs) {
  if (!is_known_download(state, path)) return error(kNotRecorded);
  // For C:\d\a.txt the single argument is /select,"C:\d\a.txt", passed raw rather than ordinary.
  std::string select = "/select,\"";
  select += path;
  select += '"';
  return start({.program = programs.browser, .args = {platform::Argument::raw(std::move(select))}},
               kFolderFailed);
}

void zv_clear_downloads(DownloadState& state, const SaveDownloadsFn& save) {
  // The lock covers the save too, so a download recorded concurrently cannot slip in between the
  // clear and the write.
  std::lock_guard guard(state.lock);
  state.records.clear();
  save(state.records);
}

std::expected<void, std::string> zv_open_downloads_folder(
    const std::expected<std::string, std::string>& downloads_folder,
    const DownloadPrograms& programs) {
  // The resolution's own error text is dropped; the reply is only the fixed text.
  if (!downloads_folder) return error(kUnknownPath);
  return start(
      {.program = programs.browser, .args = {platform::Argument::ordinary(*downloads_folder)}},
      kFolderFailed);
}

std::expected<void, std::string> check_drag_download(DownloadState& state, std::string_view path) {
  if (!is_known_download(state, path)) return error(kNotRecorded);
  if (!platform::is_regular_file(path)) return error(kFileGone);
  return {};
}

}  // namespace zv::downloads
