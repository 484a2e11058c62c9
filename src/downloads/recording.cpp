/*
 * Turns a finished download's path and time into a record and keeps a record list with one entry
 * per path, newest first and capped at kMaxDownloadRecords. The two readers of a shared
 * DownloadState take its lock only to look at or copy the list. The file-existence check runs
 * after the lock is released.
 */
#include "downloads/recording.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "platform/native_path.h"

namespace zv::downloads {
namespace {

constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as FILETIME
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMs = 10000;

}  // namespace

std::uint64_t filetime_to_unix_ms(std::int64_t filetime_ticks) {
  if (filetime_ticks < kUnixEpochTicks) return 0;
  const auto d = static_cast<std::uint64_t>(filetime_ticks - kUnixEpochTicks);
  // Whole seconds become milliseconds and the leftover ticks are cut to whole milliseconds:
  // 12,345,678 ticks past the epoch give 1×1000 + 2,345,678/10000 = 1234.
  return (d / kTicksPerSecond) * 1000 + (d % kTicksPerSecond) / kTicksPerMs;
}

DownloadRecord make_download_record(std::string_view result_path_utf8, std::uint64_t time) {
  return DownloadRecord{
      .path = std::string(result_path_utf8),
      .name = std::string(native_path::file_name(result_path_utf8)),
      .time = time,
      .exists = true,
  };
}

void insert_download_record(std::vector<DownloadRecord>& records, DownloadRecord record) {
  std::erase_if(records, [&](const DownloadRecord& r) { return r.path == record.path; });
  records.insert(records.begin(), std::move(record));
  // The new record sits at the front, so the cut drops the oldest ones.
  if (records.size() > kMaxDownloadRecords) records.resize(kMaxDownloadRecords);
}

bool is_known_download(DownloadState& state, std::string_view path) {
  std::lock_guard guard(state.lock);
  return std::any_of(state.records.begin(), state.records.end(),
                     [&](const DownloadRecord& r) { return r.path == path; });
}

std::vector<DownloadRecord> list_download_copies(DownloadState& state, const ExistsFn& exists) {
  std::vector<DownloadRecord> copies;
  {
    std::lock_guard guard(state.lock);
    copies = state.records;
  }
  // The existence test may reach the disk, so it runs on the copies after the lock is gone.
  for (auto& copy : copies) copy.exists = exists(copy.path);
  return copies;
}

}  // namespace zv::downloads
