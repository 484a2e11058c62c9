#include "services/installer_update.h"

#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/own_temp_folder.h"
#include "platform/process.h"
#include "platform/trust.h"

namespace zv::services {
namespace {

constexpr std::string_view kStartFailed = "İndirme başlatılamadı: ";
constexpr std::string_view kDownloadFailed =
    "Kurulum dosyası indirilemedi. İnternet bağlantınızı kontrol edin.";
constexpr std::string_view kNotAnInstaller = "İndirilen dosya bir kurulum dosyası değil.";
constexpr std::string_view kInstallerStartFailed = "Kurulum başlatılamadı: ";

std::unexpected<std::string> failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace

std::string installer_address(std::string_view site_url) {
  return std::string(site_url) + std::string(kInstallerPathOnSite);
}

std::expected<platform::OpenedFile, std::string> download_installer(std::string_view site_url) {
  using platform::Argument;
  const std::string address = installer_address(site_url);
  // Where curl writes: a folder of the user's own, so that a name planted in
  // a shared temporary folder is neither written through nor in the way.
  auto folder = platform::own_temp_folder();
  if (!folder) return std::unexpected(std::string(kStartFailed) + folder.error());
  const std::string path = native_path::join((*folder)->path(), kInstallerFileName);

  // A file left from an earlier update; one that cannot go is left to curl.
  (void)platform::delete_file(path);

  auto exit_code = platform::start_program({
      .program = "curl.exe",
      .args = {Argument::ordinary("--fail"), Argument::ordinary("--silent"),
               Argument::ordinary("--location"), Argument::ordinary("--output"),
               Argument::ordinary(path), Argument::ordinary(address)},
      .creation_flags = platform::kCreateNoWindow,
      .wait = true,
  });
  if (!exit_code) return std::unexpected(std::string(kStartFailed) + exit_code.error());
  if (!exit_code->has_value()) return std::unexpected(std::string(kStartFailed) + "no exit code");
  if (**exit_code != 0) return failure(kDownloadFailed);

  // One open for every check and the start: held, the file cannot be
  // replaced between its signature check and the installer's start.
  auto installer = platform::hold_file(path);
  if (!installer) return std::unexpected(std::move(installer.error()));
  auto bytes = platform::read_opened_file(*installer);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() < kSmallestInstaller || !bytes->starts_with("MZ")) {
    return failure(kNotAnInstaller);
  }
  bytes->clear();
  bytes->shrink_to_fit();

  if (auto signed_ok = platform::verify_code_signature(*installer); !signed_ok) {
    return std::unexpected(std::string(kInstallerSignatureRefused) + signed_ok.error());
  }
  installer->keep_with(std::move(*folder));
  return std::move(*installer);
}

std::expected<void, std::string> start_installer(const platform::OpenedFile& installer) {
  auto started = platform::start_held_program(installer);
  if (!started) return std::unexpected(std::string(kInstallerStartFailed) + started.error());
  return {};
}

}  // namespace zv::services
