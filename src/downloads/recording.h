// Turning a finished download into a record and keeping the list in shape:
// one record per path, newest first, at most kMaxDownloadRecords after each
// recorded download. Also the two read-only views of the list the commands
// share: the byte-exact membership test and the copies for the list reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "downloads/records.h"

namespace zv::downloads {

inline constexpr std::size_t kMaxDownloadRecords = 100;

// FILETIME ticks (100 ns since 1601-01-01 UTC) to milliseconds since
// 1970-01-01 UTC, sub-millisecond part dropped; 0 for any time before 1970.
std::uint64_t filetime_to_unix_ms(std::int64_t filetime_ticks);

// A fresh record of a completed download: the whole path, its last component
// by the target's path rules (empty when there is none), `exists` true.
DownloadRecord make_download_record(std::string_view result_path_utf8, std::uint64_t time);

// Removes every record whose path equals `record.path` byte for byte, puts
// `record` first and drops what lies beyond the first kMaxDownloadRecords.
void insert_download_record(std::vector<DownloadRecord>& records, DownloadRecord record);

// Whether `path` is, byte for byte, the path of a record. Takes the lock.
bool is_known_download(DownloadState& state, std::string_view path);

// Whether an entry exists at the path (the platform's test: links followed,
// not a folder).
using ExistsFn = std::function<bool(std::string_view path)>;

// Copies of every record in list order, each `exists` set anew by `exists`.
// The lock is held only while copying; the state keeps its stored values.
std::vector<DownloadRecord> list_download_copies(DownloadState& state, const ExistsFn& exists);

}  // namespace zv::downloads
