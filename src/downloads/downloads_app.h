// The download records as the running program keeps them: the records file
// in the application data folder, loaded at start-up and rewritten on every
// change, and the main window's download handler that adds to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "downloads/records.h"
#include "shell/app.h"

namespace zv::downloads {

// "indirilenler.json" in the application data folder; none when the folder
// cannot be resolved.
std::optional<std::string> downloads_file_path(const shell::AppHandle& app);

// Replaces the records with the file's; a missing or malformed file leaves
// them as they are. Nothing is reported.
void load_downloads(const shell::AppHandle& app);

// Writes the list; the caller holds the DownloadState lock. Failures are
// silent: the list in memory stays and the next save writes it whole.
void save_downloads(const shell::AppHandle& app, const std::vector<DownloadRecord>& records);

// The main window's download handler: lets every download go ahead where the
// web view put it, and records each completed one (newest first, at most
// 100), saves the file and emits "zv-download" with the record.
bool record_download(shell::Webview& webview, shell::DownloadEvent& event);

}  // namespace zv::downloads
