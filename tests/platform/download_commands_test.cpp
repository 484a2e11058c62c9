// The download commands on real files, real records files and real program
// starts of the stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download_commands_fixture.h"
#include "downloads/commands.h"
#include "downloads/records.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/native_path.h"
#include "test_support.h"

namespace zv::downloads {
namespace {

// Expected replies, compared by exact text against the commands' error strings.
constexpr std::string_view kNotRecorded = "Bu dosya indirilenler listesinde yok.";
constexpr std::string_view kBlocked = "Bu dosya türü buradan açılmaz; klasörde gösterebilirsiniz.";
constexpr std::string_view kFileGone = "Dosya bulunamadı; taşınmış ya da silinmiş olabilir.";
constexpr std::string_view kNoWindow = "Program penceresi bulunamadı.";

// Maps success to the marker "<success>" so a single EXPECT_EQ shows which outcome occurred and
// with what text.
std::string error_of(const std::expected<void, std::string>& result) {
  return result ? std::string("<success>") : result.error();
}

TEST_F(DownloadCommandsTest, ListOfNothingIsTheEmptyArray) {
  EXPECT_EQ(zv_list_downloads(state_), "[]");
}

// Five records: a kept file, a deleted file, a file replaced by a folder, a path never created,
// and the scratch folder itself; listing must recheck existence, keep the stored order and leave
// state_.records untouched.
TEST_F(DownloadCommandsTest, ListTestsExistenceAnewAndKeepsTheStoredRecords) {
  const std::string kept = record(make_file("kept.txt"), 10);
  const std::string deleted = record(make_file("deleted.txt"), 20);
  const std::string now_folder = record(make_file("now-folder"), 30);
  record(dir_.file("never.txt"), 40);
  record(dir_.text(), 50);
  std::filesystem::remove(test::fs_path(deleted));
  std::filesystem::remove(test::fs_path(now_folder));
  std::filesystem::create_directory(test::fs_path(now_folder));
  const std::vector<DownloadRecord> stored = state_.records;
  // Every stored record starts with exists true, so any false in the listing can only come from a
  // fresh check.
  for (const DownloadRecord& r : stored) ASSERT_TRUE(r.exists);

  const std::string reply = zv_list_downloads(state_);
  auto listed = parse_download_records(reply);
  ASSERT_TRUE(listed.has_value()) << reply;
  // record puts each new entry first, so the scratch folder (time 50) leads; after the recheck
  // only the regular file "kept" exists.
  std::vector<DownloadRecord> expected = stored;  // newest first, as stored
  for (DownloadRecord& r : expected) r.exists = r.path == kept;
  EXPECT_EQ(*listed, expected) << reply;
  EXPECT_EQ(state_.records, stored);
  // Newest first, the fields in their order.
  EXPECT_TRUE(reply.starts_with("[{\"path\":")) << reply;
  // The time 50 record is followed by another, with its string field, time and exists in that
  // order.
  EXPECT_NE(reply.find("\",\"time\":50,\"exists\":false},{\"path\":"), std::string::npos) << reply;
}

// Links are followed: only a link resolving to a regular file exists; a dangling link and a link
// to a folder do not. The test is skipped where a link cannot be created.
TEST_F(DownloadCommandsTest, ListFollowsLinks) {
  const std::string target = make_file("target.txt");
  const std::string link = dir_.file("link.txt");
  const std::string dangling = dir_.file("dangling.txt");
  const std::string folder_link = dir_.file("folder-link");
  std::error_code failed;
  std::filesystem::create_symlink(test::fs_path(target), test::fs_path(link), failed);
  if (failed) GTEST_SKIP() << "no symbolic links here: " << failed.message();
  std::filesystem::create_symlink(test::fs_path(dir_.file("gone.txt")), test::fs_path(dangling));
  std::filesystem::create_directory_symlink(dir_.path(), test::fs_path(folder_link));
  record(link);
  record(dangling);
  record(folder_link);

  auto listed = parse_download_records(zv_list_downloads(state_));
  ASSERT_TRUE(listed.has_value());
  // Listed newest first, so the folder link recorded last comes first.
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_FALSE((*listed)[0].exists) << "a link to a folder";
  EXPECT_FALSE((*listed)[1].exists) << "a link to nothing";
  EXPECT_TRUE((*listed)[2].exists) << "a link to a file";
}

// Every command that takes a path refuses one that is recorded only in
// another spelling, also when that spelling names the same file, and starts
// nothing: the programs given cannot be found, so a start would show as
// its own error.
TEST_F(DownloadCommandsTest, PathsRecordedInAnotherSpellingAreRefused) {
  const std::string folder = path_of("Sub Dir");
  const std::string recorded = record(make_file("Sub Dir/Report.pdf"));
  const std::string name = "Report.pdf";
  std::string upper = recorded, lower = recorded;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The separator is read from the recorded path just after the folder part, so the variants work
  // with either target separator.
  const char sep = recorded[folder.size()];
  const char other_sep = sep == '/' ? '\\' : '/';
  const std::vector<std::string> variants = {
      upper,
      lower,
      folder + other_sep + name,
      folder + sep + sep + name,
      recorded + " ",
      " " + recorded,
      recorded + sep,
      "\\\\?\\" + recorded,
      folder + sep + "." + sep + name,
      folder + sep + ".." + sep + "Sub Dir" + sep + name,
      recorded.substr(0, recorded.size() - 1),
      "",
  };
  // Program names found nowhere make any attempted start fail with "program not found", which
  // tells a reached start apart from a refusal.
  const DownloadPrograms missing{.open_file = missing_program(), .browser = missing_program()};
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(error_of(zv_open_download(state_, variant, missing)), kNotRecorded);
    EXPECT_EQ(error_of(zv_show_download(state_, variant, missing)), kNotRecorded);
    EXPECT_EQ(error_of(check_drag_download(state_, variant)), kNotRecorded);
  }
  // The exact recorded text passes every check and only fails at the start.
  EXPECT_EQ(error_of(zv_open_download(state_, recorded, missing)),
            "Dosya açılamadı: program not found");
  EXPECT_EQ(error_of(zv_show_download(state_, recorded, missing)),
            "Klasör açılamadı: program not found");
  EXPECT_TRUE(check_drag_download(state_, recorded).has_value());
}

// Blocked types give the refusal; allowed ones reach the start, which fails
// on the missing program. The files need not exist.
class OpenVerdicts : public DownloadCommandsTest {
 protected:
  // Records the name, which need not exist, and expects open to be refused only for blocked types,
  // while show always reaches the start.
  void expect_open(const std::string& name, bool blocked) {
    SCOPED_TRACE(name);
    const std::string path = record(dir_.file(name));
    EXPECT_EQ(error_of(zv_open_download(state_, path, missing_)),
              blocked ? std::string(kBlocked) : "Dosya açılamadı: program not found");
    EXPECT_EQ(error_of(zv_show_download(state_, path, missing_)),
              "Klasör açılamadı: program not found")
        << "showing is allowed for every type";
  }

  const DownloadPrograms missing_{.open_file = missing_program(), .browser = missing_program()};
};

bool windows_target() { return native_path::join("a", "b") == "a\\b"; }

TEST_F(OpenVerdicts, RefusesBlockedTypesByTheirLowerCasedExtension) {
  struct Case {
    std::string name;
    bool blocked;
  };
  const Case cases[] = {
      {"setup.EXE", true},   {"a.Js", true},       {"x.lnk", true},       {"y.MSI", true},
      {"z.ln\u212A", true},  {"Z.LN\u212A", true}, {"two.tar.exe", true}, {"archive.tar.gz", false},
      {"report.pdf", false}, {"README", false},    {"notes.", false},     {"data.exe.txt", false},
      {"exe", false},        {"x.ex", false},      {"x.exee", false},     {"x.l\u0130nk", false},
      {"x.\u212Ajs", false}, {"x.exe_", false},
  };
  for (const Case& c : cases) expect_open(c.name, c.blocked);
}

// Every type that runs code or installs something when the system opens it,
// written out here rather than taken from the program's tables.
TEST_F(OpenVerdicts, RefusesEveryProgramScriptAndCodeType) {
  const char* const refused[] = {
      // The first fourteen.
      "exe", "msi", "bat", "cmd", "com", "scr", "ps1", "vbs", "vbe", "js", "jse", "wsf", "hta",
      "lnk",
      // Programs, installers and packages.
      "pif", "cpl", "msc", "msp", "mst", "msu", "gadget", "application", "appref-ms", "xbap",
      "appx", "appxbundle", "msix", "msixbundle", "appinstaller", "jar", "diagcab", "xll", "fxp",
      "prg",
      // Scripts.
      "ws", "wsh", "wsc", "sct", "vb", "bas", "ksh", "csh", "pcd", "ps1xml", "ps2", "ps2xml",
      "psc1", "psc2", "psd1", "psm1", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "py",
      "pyw",
      // Shortcuts, shell commands and saved searches.
      "url", "website", "scf", "shb", "shs", "xnk", "grp", "settingcontent-ms", "library-ms",
      "search-ms", "searchConnector-ms",
      // Disk images.
      "iso", "img", "vhd", "vhdx",
      // Help, setup and settings.
      "chm", "hlp", "hpj", "cnt", "its", "inf", "ins", "isp", "reg", "ops", "prf", "osd", "plg",
      "mcf",
      // Databases and templates that run macros.
      "ade", "adp", "mad", "maf", "mag", "mam", "maq", "mar", "mas", "mat", "mau", "mav", "maw",
      "mda", "mdb", "mde", "mdt", "mdw", "mdz", "vsmacros", "vss", "vst", "vsw", "asp", "app"};
  // Each extension is tried as written and fully upper-cased.
  for (std::string extension : refused) {
    expect_open("file." + extension, true);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expect_open("FILE." + extension, true);
  }
  // Common document types that must get through to the start.
  const char* const opened[] = {"pdf", "txt",  "docx", "xlsx", "pptx", "png", "jpg",
                                "zip", "html", "json", "csv",  "mp4",  "odt", "cer"};
  for (std::string extension : opened) expect_open("file." + extension, false);
}

// Names that the system reads with another extension than their last one:
// refused on windows, where the system resolves them so; on the host only
// the extension after the last dot counts.
TEST_F(OpenVerdicts, JudgesTheNameAsTheSystemReadsIt) {
  // Each name carries two expectations; on windows trailing dots and blanks, stream suffixes after
  // a colon and the case mapping of ſ and ı still lead to a blocked type, while the host judges
  // only the text after the last dot.
  struct Case {
    std::string name;
    bool blocked_on_windows;
    bool blocked_on_host;
  };
  const Case cases[] = {
      {".exe", true, false},
      {".URL", true, false},
      {"setup.exe.", true, false},
      {"setup.exe ", true, false},
      {"setup.exe. . ", true, false},
      {"a.txt:x.exe", true, true},
      {"a.exe:zone", true, false},
      {"a.cpl::$DATA", true, false},
      {"x.\u017Fcr", true, false},
      {"x.p\u0131f", true, false},
      {"report.pdf ", false, false},
      {"notes. .", false, false},
      {"a.pdf:stream", false, false},
      {".profile", false, false},
      // Opened as the shell object the identifier names, shown as a PDF.
      {"report.pdf.{20D04FE0-3AEA-1069-A2D8-08002B30309D}", true, true},
      {"report.pdf.{20D04FE0-3AEA-1069-A2D8-08002B30309D}.", true, false},
  };
  // Picks the expectation matching the build's target.
  for (const Case& c : cases) {
    expect_open(c.name, windows_target() ? c.blocked_on_windows : c.blocked_on_host);
  }
  // The system's text ends at a NUL: the program named before it is what
  // would open.
  if (windows_target()) expect_open(std::string("setup.exe\0.pdf", 14), true);
}

// A dotted folder name or a trailing ".." segment supplies no extension, so both reach the start.
TEST_F(DownloadCommandsTest, OnlyTheFileNamesExtensionCounts) {
  const DownloadPrograms missing{.open_file = missing_program(), .browser = missing_program()};
  const std::string in_dotted_folder = record(make_file("tool.exe/readme"));
  EXPECT_EQ(error_of(zv_open_download(state_, in_dotted_folder, missing)),
            "Dosya açılamadı: program not found");
  const std::string parent = record(dir_.file("x.exe") + "/..");
  EXPECT_EQ(error_of(zv_open_download(state_, parent, missing)),
            "Dosya açılamadı: program not found");
}

// The table holds exactly these fourteen extensions in this order; the longer refused list above
// is matched by more than this table.
TEST(DownloadExtensions, TableInOrder) {
  const std::vector<std::string_view> expected = {"exe", "msi", "bat", "cmd", "com", "scr", "ps1",
                                                  "vbs", "vbe", "js",  "jse", "wsf", "hta", "lnk"};
  EXPECT_EQ(
      std::vector<std::string_view>(blocked_open_extensions.begin(), blocked_open_extensions.end()),
      expected);
}

// Neither command checks that the file exists: the gone setup.exe may still be shown and the gone
// PDF opened; the browser gets two argv entries, the opener three.
TEST_F(DownloadCommandsTest, OpenAndShowStartEvenWhenTheFileIsGone) {
  const std::string gone = record(dir_.file("setup.exe"));
  const std::string pdf = record(dir_.file("gone.pdf"));
  {
    StubProgram browser("zv-explorer", dir_);
    ASSERT_TRUE(zv_show_download(state_, gone, {.browser = browser.name()}).has_value());
    auto call = browser.call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->argv.size(), 2u);
  }
  {
    StubProgram opener("zv-rundll", dir_);
    ASSERT_TRUE(zv_open_download(state_, pdf, {.open_file = opener.name()}).has_value());
    auto call = opener.call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->argv.size(), 3u);
  }
}

// The save callback runs once, with the emptied list, while state_.lock is held; afterwards the
// lock is free and earlier paths count as unrecorded.
TEST_F(DownloadCommandsTest, ClearEmptiesTheListAndSavesWithTheLockHeld) {
  const std::string a = record(make_file("a.pdf"));
  record(make_file("b.pdf"));
  int saves = 0;
  zv_clear_downloads(state_, [&](const std::vector<DownloadRecord>& records) {
    ++saves;
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(state_.lock.try_lock()) << "the save runs under the lock";
  });
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(state_.records.empty());
  // The successful try_lock is undone so the fixture leaves the lock free.
  ASSERT_TRUE(state_.lock.try_lock()) << "released afterwards";
  state_.lock.unlock();
  EXPECT_EQ(zv_list_downloads(state_), "[]");
  const DownloadPrograms missing{.open_file = missing_program(), .browser = missing_program()};
  EXPECT_EQ(error_of(zv_open_download(state_, a, missing)), kNotRecorded);
  EXPECT_EQ(error_of(zv_show_download(state_, a, missing)), kNotRecorded);
}

// Clearing always calls the save, even on an already empty list, so a stale file is overwritten
// with "[]".
TEST_F(DownloadCommandsTest, ClearWritesTheEmptyFileEvenWhenAlreadyEmpty) {
  const std::string data = dir_.file("app data");
  const auto save = [&](const std::vector<DownloadRecord>& records) {
    (void)save_records_file(data, records);
  };
  record(make_file("a.pdf"));
  zv_clear_downloads(state_, save);
  EXPECT_EQ(platform::read_file(records_file_path(data)).value_or("<unreadable>"), "[]");

  // An old file the list no longer matches is replaced as well.
  ASSERT_TRUE(platform::write_file(records_file_path(data),
                                   R"([{"path":"p","name":"p","time":1,"exists":true}])"));
  ASSERT_TRUE(state_.records.empty());
  zv_clear_downloads(state_, save);
  EXPECT_EQ(platform::read_file(records_file_path(data)).value_or("<unreadable>"), "[]");
}

// The save fails because its folder lies under a regular file; the callback returns nothing, so
// the clear still empties the records.
TEST_F(DownloadCommandsTest, ClearRepliesAlthoughTheFileCannotBeWritten) {
  record(make_file("a.pdf"));
  const std::string blocker = make_file("not a folder");
  zv_clear_downloads(state_, [&](const std::vector<DownloadRecord>& records) {
    EXPECT_FALSE(save_records_file(native_path::join(blocker, "sub"), records).has_value());
  });
  EXPECT_TRUE(state_.records.empty());
}

// A failed folder lookup is answered with "unknown path" and no start; a resolved folder reaches
// the start and its missing program.
TEST_F(DownloadCommandsTest, DownloadsFolderNotResolvedStartsNothing) {
  const DownloadPrograms missing{.browser = missing_program()};
  EXPECT_EQ(error_of(zv_open_downloads_folder(std::unexpected("the lookup failed"), missing)),
            "unknown path");
  EXPECT_EQ(error_of(zv_open_downloads_folder(dir_.text(), missing)),
            "Klasör açılamadı: program not found");
}

TEST_F(DownloadCommandsTest, DownloadsFolderOfTheSystemReachesTheBrowser) {
  auto folder = platform::downloads_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  StubProgram browser("zv-explorer", dir_);
  ASSERT_TRUE(zv_open_downloads_folder(folder, {.browser = browser.name()}).has_value());
  auto call = browser.call();
  ASSERT_TRUE(call.has_value());
  // The browser receives just its name and the folder as argv.
  EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), *folder}));
}

// The programs by their own names, as the commands start them by default,
// are the stubs in the test program's folder: that folder is searched before
// any other, the system's folders included. The stubs stay there, since
// tests running at the same time share the names.
TEST_F(DownloadCommandsTest, DefaultProgramsAreFoundInTheOwnFolderFirst) {
  // Installed under the default names and left in place, since concurrently running tests use the
  // same names.
  test::install_stub(test::own_folder(), "rundll32.exe");
  test::install_stub(test::own_folder(), "explorer.exe");
  const std::string pdf = record(make_file("a b/report.pdf"));
  const std::string exe = record(make_file("setup.exe"));
  const std::string log = dir_.file("log.txt");
  {
    test::ScopedEnv env("ZV_STUB_LOG", log);
    // The overload without programs starts the defaults by bare name, which the stub logs as
    // argv[0].
    ASSERT_TRUE(zv_open_download(state_, pdf).has_value());
    auto call = test::wait_for_stub_call(log);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->argv,
              (std::vector<std::string>{"rundll32.exe", "url.dll,FileProtocolHandler", pdf}));
  }
  std::filesystem::remove(test::fs_path(log));
  {
    test::ScopedEnv env("ZV_STUB_LOG", log);
    ASSERT_TRUE(zv_show_download(state_, exe).has_value());
    auto call = test::wait_for_stub_call(log);
    ASSERT_TRUE(call.has_value());
    ASSERT_EQ(call->argv.size(), 2u);
    EXPECT_EQ(call->argv[0], "explorer.exe");
  }
}

// Drag checks run in order: recorded, then still a regular file, then the window lookup, then the
// hand-over; lookups counts how often a window was sought.
TEST_F(DownloadCommandsTest, DragChecksInOrder) {
  const std::string present = record(make_file("present.pdf"));
  const std::string deleted = record(make_file("deleted.pdf"));
  const std::string now_folder = record(make_file("now-folder"));
  std::filesystem::remove(test::fs_path(deleted));
  std::filesystem::remove(test::fs_path(now_folder));
  std::filesystem::create_directory(test::fs_path(now_folder));
  const std::string unrecorded_missing = dir_.file("never.pdf");
  const std::string unrecorded_present = make_file("unrecorded.pdf");

  int lookups = 0;
  std::vector<std::pair<int, std::string>> handed;
  const auto window = [&]() -> std::optional<int> {
    ++lookups;
    return 7;
  };
  const auto no_window = [&]() -> std::optional<int> {
    ++lookups;
    return std::nullopt;
  };
  // Dereferences the window unchecked, relying on the command handing over only after a window was
  // found, which handed staying empty confirms.
  const auto hand_over = [&](std::optional<int> w, std::string path) {
    handed.emplace_back(*w, std::move(path));
    return std::expected<void, std::string>();
  };

  struct Case {
    std::string path;
    std::string_view reply;
  };
  const Case refused[] = {{unrecorded_missing, kNotRecorded},
                          {unrecorded_present, kNotRecorded},
                          {deleted, kFileGone},
                          {now_folder, kFileGone}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    // Every refusal happens before the lookup, so lookups stays at zero.
    EXPECT_EQ(error_of(zv_drag_download(state_, c.path, no_window, hand_over)), c.reply);
  }
  EXPECT_EQ(lookups, 0) << "no window is looked up before the path passes";

  // A present file with no window fails after exactly one lookup and hands nothing over.
  EXPECT_EQ(error_of(zv_drag_download(state_, present, no_window, hand_over)), kNoWindow);
  EXPECT_EQ(lookups, 1);
  EXPECT_TRUE(handed.empty());

  EXPECT_TRUE(zv_drag_download(state_, present, window, hand_over).has_value());
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], (std::pair<int, std::string>{7, present}));

  // An error from the hand-over is returned unchanged.
  const auto refuse = [](std::optional<int>, std::string) -> std::expected<void, std::string> {
    return std::unexpected("the event loop has ended");
  };
  EXPECT_EQ(error_of(zv_drag_download(state_, present, window, refuse)),
            "the event loop has ended");
}

// Both the lookup and the hand-over run without state_.lock held, so a try_lock inside succeeds;
// here the lookup returns bool, which the command accepts as well.
TEST_F(DownloadCommandsTest, DragHoldsNoLockWhileTheWorkRuns) {
  const std::string present = record(make_file("present.pdf"));
  bool free = false;
  auto result = zv_drag_download(
      state_, present, [] { return true; },
      [&](bool, std::string) {
        free = state_.lock.try_lock();
        if (free) state_.lock.unlock();
        return std::expected<void, std::string>();
      });
  EXPECT_TRUE(result.has_value());
  EXPECT_TRUE(free);
}

// The check follows the link: it passes while the target exists and reports the file as gone once
// the target is removed, though the link remains.
TEST_F(DownloadCommandsTest, DragFollowsLinksToTheFile) {
  const std::string target = make_file("target.pdf");
  const std::string link = dir_.file("link.pdf");
  std::error_code failed;
  std::filesystem::create_symlink(test::fs_path(target), test::fs_path(link), failed);
  if (failed) GTEST_SKIP() << "no symbolic links here: " << failed.message();
  record(link);
  EXPECT_TRUE(check_drag_download(state_, link).has_value());
  std::filesystem::remove(test::fs_path(target));
  EXPECT_EQ(error_of(check_drag_download(state_, link)), kFileGone);
}

}  // namespace
}  // namespace zv::downloads
