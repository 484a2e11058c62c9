// The installer update: downloading the current installer from the site with
// curl.exe into the temporary folder, checking that it is a signed Windows
// executable of plausible size, and starting it. Both calls block and belong
// on a thread of the blocking pool; the command around them asks the shell
// to exit once the installer runs.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace zv::services {

inline constexpr std::string_view kInstallerPathOnSite = "indir/Zenvora-Kurulum.exe";
inline constexpr std::string_view kInstallerFileName = "Zenvora-Kurulum.exe";
inline constexpr std::size_t kSmallestInstaller = 500000;

// What a downloaded file without a valid, trusted signature gives, followed by
// the verifier's own text.
inline constexpr std::string_view kInstallerSignatureRefused =
    "Kurulum dosyasının imzası doğrulanamadı: ";

// `site_url` immediately followed by "indir/Zenvora-Kurulum.exe"; no
// separator is added.
std::string installer_address(std::string_view site_url);

// Downloads the installer from `site_url` into own_temp_folder() (an old
// file there is deleted first, read-only or not) and checks it: curl.exe must
// end with 0, the file must have at least 500,000 bytes, begin with "MZ" and
// carry a valid, trusted code signature. The file is opened once, after curl
// has ended, and every check reads it through that handle. Returns the file
// still held, so that it cannot change before start_installer; or the error
// text of the first failing step (a file that cannot be opened gives the
// system's error text alone). windows: a refused file stays where it is.
// host: the folder made for the attempt goes, with the file, when the
// attempt fails or the last copy of the returned file goes.
std::expected<platform::OpenedFile, std::string> download_installer(std::string_view site_url);

// Starts the held installer with no arguments and default creation flags,
// not waited for, making sure that what starts is the held file
// (platform::start_held_program); keep it held until this returns. Error:
// "Kurulum başlatılamadı: " and the system's error text (or, when something
// else would have started, platform::kStartedImageNotHeld).
std::expected<void, std::string> start_installer(const platform::OpenedFile& installer);

// The two steps that the update command runs, these two above unless the
// application manages an InstallerSteps of its own (the tests' way to reach
// the command's end without a signed installer or a real start).
struct InstallerSteps {
  std::function<std::expected<platform::OpenedFile, std::string>(std::string_view site_url)>
      download = download_installer;
  std::function<std::expected<void, std::string>(const platform::OpenedFile&)> start =
      start_installer;
};

}  // namespace zv::services
