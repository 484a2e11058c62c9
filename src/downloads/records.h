// The record of one downloaded file, the list the program keeps of them, and
// their one JSON form: what the records file holds, what the page receives
// with each finished download and what the list command replies. The reader
// is strict: a file that breaks any rule is rejected whole.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::downloads {

struct DownloadRecord {
  std::string path;        // identifies the download, compared byte for byte
  std::string name;        // last component of `path`
  std::uint64_t time = 0;  // milliseconds since 1970-01-01 00:00 UTC
  bool exists = false;

  bool operator==(const DownloadRecord&) const = default;
};

// Newest first. One plain lock; every user runs on the UI thread, and the
// callers that change the list hold the lock across the file write.
struct DownloadState {
  static constexpr std::string_view kTypeName = "Zenvora::downloads::DownloadState";

  std::mutex lock;
  std::vector<DownloadRecord> records;
};

// Appends the compact object form: {"path":…,"name":…,"time":N,"exists":B}.
void serialize_download_record(const DownloadRecord& record, std::string& out);

// "[" the records "," separated "]"; "[]" when empty.
std::string serialize_download_list(const std::vector<DownloadRecord>& records);

// The records in the file's order, every one of them (no limit, repeated
// paths kept), or nothing when the bytes break any rule of the format.
std::optional<std::vector<DownloadRecord>> parse_download_records(std::string_view bytes);

// The records file's name inside the program's application data folder.
inline constexpr std::string_view kRecordsFileName = "indirilenler.json";

// `data_folder` joined with kRecordsFileName by the target's path rules.
std::string records_file_path(std::string_view data_folder);

// Reads and parses the records file. Nothing when it cannot be read (missing
// included) or breaks a rule of the format; reading never changes the file.
std::optional<std::vector<DownloadRecord>> load_records_file(std::string_view file);

// Creates `data_folder` with its parents, then replaces the records file in
// it with the list form of `records`: written to a temporary file beside it
// and renamed over the old one, so a save cut short leaves the old file
// whole. While another program holds the old file open so that it cannot be
// replaced (an indexer or a scanner, on windows), the list is written into
// it in place instead, so the newest list still reaches the disk. The error
// is the system's error text; callers may ignore it.
std::expected<void, std::string> save_records_file(std::string_view data_folder,
                                                   const std::vector<DownloadRecord>& records);

}  // namespace zv::downloads
