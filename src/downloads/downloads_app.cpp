/*
 * Connects the records to the running program. The records file sits in the application data
 * folder, and loading swaps the whole list in under the state lock. The download handler turns
 * each finished, successful download into a record, then inserts, saves and announces it.
 */
#include "downloads/downloads_app.h"

#include <mutex>

#include "downloads/recording.h"
#include "platform/time.h"

namespace zv::downloads {

std::optional<std::string> downloads_file_path(const shell::AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder) return std::nullopt;
  return records_file_path(*folder);
}

void load_downloads(const shell::AppHandle& app) {
  auto path = downloads_file_path(app);
  if (!path) return;
  // The file is read before the lock is taken, so reading it does not hold up other users of the
  // list.
  auto records = load_records_file(*path);
  if (!records) return;
  DownloadState& state = app.state<DownloadState>();
  std::lock_guard lock(state.lock);
  state.records = std::move(*records);
}

void save_downloads(const shell::AppHandle& app, const std::vector<DownloadRecord>& records) {
  auto folder = app.app_data_dir();
  if (!folder) return;
  (void)save_records_file(*folder, records);
}

bool record_download(shell::Webview& webview, shell::DownloadEvent& event) {
  auto* finished = std::get_if<shell::DownloadFinished>(&event);
  // Started, failed or pathless downloads pass through unrecorded; the handler returns true in
  // every case.
  if (finished == nullptr || !finished->path || !finished->success) return true;

  DownloadRecord record =
      make_download_record(*finished->path, filetime_to_unix_ms(platform::system_time_filetime()));
  shell::AppHandle app = webview.app();
  DownloadState& state = app.state<DownloadState>();
  // The lock stays held through the insert, the save and the emit, so no other change to the list
  // can come in between.
  std::lock_guard lock(state.lock);
  insert_download_record(state.records, record);
  save_downloads(app, state.records);
  std::string payload;
  serialize_download_record(record, payload);
  (void)app.emit("zv-download", payload);
  return true;
}

}  // namespace zv::downloads
