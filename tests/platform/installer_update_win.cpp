// The whole update road on windows: curl.exe (the stub) delivers a program
// signed under a trusted test root, the checks pass and the installer starts.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "services/installer_update.h"
#include "test_support.h"
#include "trusted_test_root_win.h"

namespace zv::services {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;

// An update whose curl.exe is the stub (it copies ZV_STUB_WRITE_COPY to the
// download's place), with the test root trusted and the temporary folder
// a scratch one.
class SignedUpdateTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root.installed()); }

  test::TrustedTestRoot root;
  test::ScratchDir dir;
  ScopedEnv tmp{"TMP", dir.text()};
  ScopedEnv temp{"TEMP", dir.text()};
  ScopedEnv log{"ZV_STUB_LOG", dir.file("curl.log")};
  test::InstalledStub curl{test::own_folder(), "curl.exe"};
};

TEST_F(SignedUpdateTest, SignedDownloadIsAcceptedAndStarted) {
  {
    ScopedEnv copy("ZV_STUB_WRITE_COPY", test::signing_fixture("signed.exe"));
    auto installer = download_installer("https://zenvora.example/");
    ASSERT_TRUE(installer.has_value()) << installer.error();
    const std::string path = installer->path();
    EXPECT_EQ(path, dir.file("Zenvora-Kurulum.exe"));

    ScopedEnv installer_log("ZV_STUB_LOG", dir.file("installer.log"));
    ASSERT_TRUE(start_installer(*installer));
    auto call = test::wait_for_stub_call(dir.file("installer.log"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command_line, "\"" + path + "\"");
    EXPECT_EQ(call->argv, std::vector<std::string>{path});
  }

  // One changed byte breaks the signature: refused, nothing started, the
  // file left for the next update.
  ScopedEnv copy("ZV_STUB_WRITE_COPY", test::signing_fixture("tampered.exe"));
  auto refused = download_installer("https://zenvora.example/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(kInstallerSignatureRefused)) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(")")) << "the verifier's text follows";
  EXPECT_TRUE(platform::is_regular_file(dir.file("Zenvora-Kurulum.exe")));
}

// Another program of the user tries to put its own program where the checked
// installer lies, between the check and the start: every way is refused
// while the update holds the file, and what starts is the checked file.
TEST_F(SignedUpdateTest, CheckedInstallerCannotBeSwappedBeforeItStarts) {
  ScopedEnv copy("ZV_STUB_WRITE_COPY", test::signing_fixture("signed.exe"));

  auto installer = download_installer("https://zenvora.example/");
  ASSERT_TRUE(installer.has_value()) << installer.error();
  const std::wstring file = std::filesystem::u8path(installer->path()).wstring();
  const std::string checked = platform::read_file(installer->path()).value_or("");
  ASSERT_GE(checked.size(), 500000u);

  // The swapped-in program: the unsigned build, different bytes.
  const std::wstring other = std::filesystem::u8path(dir.file("other.exe")).wstring();
  ASSERT_TRUE(CopyFileW(std::filesystem::u8path(test::signing_fixture("unsigned.exe")).c_str(),
                        other.c_str(), FALSE));
  const std::wstring aside = std::filesystem::u8path(dir.file("aside.exe")).wstring();

  struct Attempt {
    const char* name;
    bool (*run)(const std::wstring& file, const std::wstring& other, const std::wstring& aside);
  };
  const Attempt attempts[] = {
      {"overwrite in place",
       [](const std::wstring& file, const std::wstring&, const std::wstring&) {
         HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         if (h == INVALID_HANDLE_VALUE) return false;
         DWORD written = 0;
         bool ok = WriteFile(h, "MZ evil", 7, &written, nullptr) && written == 7;
         CloseHandle(h);
         return ok;
       }},
      {"rename another program over it",
       [](const std::wstring& file, const std::wstring& other, const std::wstring&) {
         return MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
       }},
      {"copy another program over it",
       [](const std::wstring& file, const std::wstring& other, const std::wstring&) {
         return CopyFileW(other.c_str(), file.c_str(), FALSE) != 0;
       }},
      {"move it aside",
       [](const std::wstring& file, const std::wstring&, const std::wstring& aside) {
         return MoveFileExW(file.c_str(), aside.c_str(), 0) != 0;
       }},
      {"delete it", [](const std::wstring& file, const std::wstring&,
                       const std::wstring&) { return DeleteFileW(file.c_str()) != 0; }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    EXPECT_FALSE(attempt.run(file, other, aside));
    EXPECT_EQ(platform::read_file(installer->path()).value_or(""), checked);
  }

  ScopedEnv installer_log("ZV_STUB_LOG", dir.file("installer.log"));
  ASSERT_TRUE(start_installer(*installer));
  auto call = test::wait_for_stub_call(dir.file("installer.log"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->argv, std::vector<std::string>{installer->path()});

  // Once the update lets go, the file is an ordinary one again, as soon as
  // the started stub has ended: a running program's file cannot be deleted.
  const std::string path = installer->path();
  installer = std::unexpected(std::string("let go"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::expected<void, std::string> deleted;
  while (!(deleted = platform::delete_file(path)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(deleted) << deleted.error();
}

// A program that already has the downloaded file open for writing could
// change it after the check: the update does not take such a file.
TEST(InstallerUpdate, RefusesAFileSomeoneElseHasOpenForWriting) {
  test::ScratchDir dir;
  const std::string path = dir.file("Zenvora-Kurulum.exe");
  ASSERT_TRUE(platform::write_file(path, "MZ" + std::string(600000, 'x')));
  HANDLE writer = CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  auto held = platform::hold_file(path);
  CloseHandle(writer);
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().ends_with(" (os error 32)")) << held.error();
  EXPECT_TRUE(platform::hold_file(path).has_value()) << "the writer has gone";
}

// The volume and file index of what the path names now, links followed.
std::optional<std::pair<DWORD, ULONGLONG>> identity(const std::string& path) {
  HANDLE h = CreateFileW(test::fs_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Points a symbolic link at `target`, replacing what lies at `link`, and
// waits until the path leads there. Wine 8 makes no links of its own
// (CreateSymbolicLinkW does nothing), so the host's ln makes them; the
// system's own link shows to Wine as the file it names.
bool point_link(const std::string& link, const std::string& target) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  auto unix_text = [&](const std::string& path) {
    char* name = unix_name(test::fs_path(path).c_str());
    std::wstring text = name != nullptr ? test::fs_path(name).wstring() : L"";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
  };
  std::wstring command = L"ln -sfn \"" + unix_text(target) + L"\" \"" + unix_text(link) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  // Wine gives no handle of a host program, so its end is seen on the disk.
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  const auto wanted = identity(target);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (identity(link) != wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Removes the link at the path when it goes. Wine's remove_all never ends
// on a link whose target it has removed first.
struct LinkRemover {
  std::string link;
  ~LinkRemover() { DeleteFileW(test::fs_path(link).c_str()); }
};

// Copies the stub to `path`.
void copy_stub(const std::string& path) {
  ASSERT_TRUE(
      CopyFileW(test::fs_path(test::stub_path()).c_str(), test::fs_path(path).c_str(), FALSE));
}

// The paths of the stub copies that ran, one a start, as each names itself.
std::vector<std::string> started_images(const std::string& log) {
  return test::read_lines(log).value_or(std::vector<std::string>{});
}

// Another program of the user changes what the checked path leads to after
// the check, while the file itself stays held: what starts is the checked
// file or nothing, never the other program.
TEST(InstallerStartWin, ALinkRetargetedAfterTheCheckStartsTheCheckedFile) {
  test::ScratchDir dir;
  const std::string checked = dir.file("checked.exe");
  const std::string evil = dir.file("evil.exe");
  const std::string installer = dir.file("Zenvora-Kurulum.exe");
  copy_stub(checked);
  copy_stub(evil);
  LinkRemover remover{installer};
  ASSERT_TRUE(point_link(installer, checked));

  auto held = platform::hold_file(installer);
  if (!held) {
    // Where the system shows the link as one, the hold refuses it.
    EXPECT_EQ(held.error(), platform::kHeldLinkRefused);
    return;
  }
  ASSERT_TRUE(point_link(installer, evil));

  const std::string images = dir.file("images.log");
  ScopedEnv image_log("ZV_STUB_IMAGE_LOG", images);
  ScopedEnv log("ZV_STUB_LOG", dir.file("installer.log"));
  auto started = start_installer(*held);
  ASSERT_TRUE(started) << started.error();
  auto call = test::wait_for_stub_call(dir.file("installer.log"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->argv, std::vector<std::string>{installer})
      << "named by the path it was checked by";
  EXPECT_EQ(started_images(images),
            std::vector<std::string>{platform::final_path(checked).value()});
}

// Wine lets a folder be renamed while a file in it is held (Windows does
// not), and the held file's name is then the old one, where another program
// can be put: nothing starts, and the other program never runs.
TEST(InstallerStartWin, AFolderRenamedUnderTheHeldFileStartsNothing) {
  test::ScratchDir dir;
  const std::string folder = dir.file("indirme");
  ASSERT_TRUE(platform::create_directories(folder));
  const std::string installer = folder + "\\Zenvora-Kurulum.exe";
  copy_stub(installer);

  auto held = platform::hold_file(installer);
  ASSERT_TRUE(held) << held.error();
  if (!MoveFileExW(test::fs_path(folder).c_str(), test::fs_path(dir.file("tasindi")).c_str(), 0)) {
    GTEST_SKIP() << "the system keeps the folder of a held file in place";
  }
  ASSERT_TRUE(platform::create_directories(folder));
  copy_stub(installer);  // the other program, at the checked file's old name

  const std::string images = dir.file("images.log");
  ScopedEnv image_log("ZV_STUB_IMAGE_LOG", images);
  auto started = start_installer(*held);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            "Kurulum başlatılamadı: " + std::string(platform::kStartedImageNotHeld));
  // The refused process has ended before the start returns, unrun.
  EXPECT_TRUE(started_images(images).empty());
  EXPECT_FALSE(platform::is_regular_file(images));
}

}  // namespace
}  // namespace zv::services
