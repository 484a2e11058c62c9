// The page's commands on the record of downloads: list, open, show in the
// file browser, clear, open the Downloads folder, and the checks in front of
// dragging a download out of the window. Only recorded paths, compared byte
// for byte, reach the file system or a started program. Every function runs
// on the UI thread; none waits for a program it starts.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/records.h"

namespace zv::downloads {

// Types the open command refuses to hand to the system: lower-case ASCII,
// without the dot.
inline constexpr std::array<std::string_view, 14> blocked_open_extensions = {
    "exe", "msi", "bat", "cmd", "com", "scr", "ps1",
    "vbs", "vbe", "js",  "jse", "wsf", "hta", "lnk"};

// The programs the commands start, each a name without a folder, found by the
// program search (own folder first). Tests give names of their own.
struct DownloadPrograms {
  std::string open_file = "rundll32.exe";  // opens a file with its associated program
  std::string browser = "explorer.exe";    // shows folders and selected files
};

// Further types refused with the same text: the ones Windows itself counts
// as dangerous because opening them runs code, installs a program or changes
// the system (programs and installers, packages, scripts and their hosts,
// shortcuts, control panel items and consoles, compiled help, registry and
// setup files, databases and templates that run macros, add-ins, disk
// images). Lower-case
// ASCII, without the dot. Certificates, mail stores and temporary files on
// that list open into a viewer or nothing, and are not here.
inline constexpr std::string_view blocked_code_extensions[] = {
    // Programs, installers and packages.
    "pif", "cpl", "msc", "msp", "mst", "msu", "gadget", "application", "appref-ms", "xbap", "appx",
    "appxbundle", "msix", "msixbundle", "appinstaller", "jar", "diagcab", "xll", "fxp", "prg",
    // Scripts and script components.
    "ws", "wsh", "wsc", "sct", "vb", "bas", "ksh", "csh", "pcd", "ps1xml", "ps2", "ps2xml", "psc1",
    "psc2", "psd1", "psm1", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "py", "pyw",
    // Shortcuts, shell commands and saved searches (which can point the
    // shell at a remote folder).
    "url", "website", "scf", "shb", "shs", "xnk", "grp", "settingcontent-ms", "library-ms",
    "search-ms", "searchconnector-ms",
    // Disk images: opening one mounts it as a drive whose programs are then
    // a click away, without the mark of the web on them.
    "iso", "img", "vhd", "vhdx",
    // Help, setup and settings files.
    "chm", "hlp", "hpj", "cnt", "its", "inf", "ins", "isp", "reg", "ops", "prf", "osd", "plg",
    "mcf",
    // Databases, shortcuts into them, and templates that run macros.
    "ade", "adp", "mad", "maf", "mag", "mam", "maq", "mar", "mas", "mat", "mau", "mav", "maw",
    "mda", "mdb", "mde", "mdt", "mdw", "mdz", "vsmacros", "vss", "vst", "vsw", "asp", "app"};

// Whether the open command refuses the file: an extension by which the
// system may read the name (the target's path rules: on windows the name
// as Windows resolves it too) is one of blocked_open_extensions or
// blocked_code_extensions, or is a class identifier in braces, or the system
// itself counts it as dangerous.
bool is_blocked_open_extension(std::string_view path);

// The records in list order as one compact JSON array, each `exists` tested
// anew (an entry at the path, links followed, that is not a folder); the
// stored records keep their values.
std::string zv_list_downloads(DownloadState& state);

// Hands a recorded file of an allowed type to `open_file` as
// `url.dll,FileProtocolHandler <path>` (ordinary arguments, no console
// window). The file's existence is not tested.
std::expected<void, std::string> zv_open_download(DownloadState& state, std::string_view path,
                                                  const DownloadPrograms& programs = {});

// Starts `browser` with the single raw argument /select,"<path>" for a
// recorded file of any type.
std::expected<void, std::string> zv_show_download(DownloadState& state, std::string_view path,
                                                  const DownloadPrograms& programs = {});

// Writes the list to the records file; the caller binds it to the program's
// application data folder. Its outcome is not looked at.
using SaveDownloadsFn = std::function<void(const std::vector<DownloadRecord>& records)>;

// Empties the list and saves it ("[]"), also when it was empty already, with
// the lock held through the save.
void zv_clear_downloads(DownloadState& state, const SaveDownloadsFn& save);

// Starts `browser` on the Downloads folder as `downloads_folder` resolved it;
// "unknown path" when it was not resolved.
std::expected<void, std::string> zv_open_downloads_folder(
    const std::expected<std::string, std::string>& downloads_folder,
    const DownloadPrograms& programs = {});

// The checks of a drag that need no window, in their order: the path is
// recorded, then it names an existing regular file (links followed).
std::expected<void, std::string> check_drag_download(DownloadState& state, std::string_view path);

inline constexpr std::string_view kNoMainWindowText = "Program penceresi bulunamadı.";

// The drag command: check_drag_download, then `main_window()` (anything
// testable as bool: an optional window, a pointer), then
// `hand_over(window, path)`, which runs the drag (at once, on the UI thread)
// and returns std::expected<void, std::string>: its error text is the reply.
// Nothing is locked while the drag runs.
template <class MainWindowFn, class HandOverFn>
std::expected<void, std::string> zv_drag_download(DownloadState& state, std::string_view path,
                                                  MainWindowFn&& main_window,
                                                  HandOverFn&& hand_over) {
  if (auto checked = check_drag_download(state, path); !checked) return checked;
  auto window = main_window();
  if (!window) return std::unexpected(std::string(kNoMainWindowText));
  return hand_over(std::move(window), std::string(path));
}

}  // namespace zv::downloads
