// The download commands on the host: the arguments they hand to the started
// program (each one reaches it as a separate string, raw and ordinary alike)
// and the host's own types that the open command refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_commands_fixture.h"

namespace zv::downloads {
namespace {

TEST_F(DownloadCommandsTest, OpenPassesTheHandlerAndThePath) {
  const std::string path = record(make_file("a b/x \"y\".pdf"));
  StubProgram opener("zv-rundll32", dir_);
  ASSERT_TRUE(zv_open_download(state_, path, {.open_file = opener.name()}).has_value());
  auto call = opener.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv,
            (std::vector<std::string>{opener.name(), "url.dll,FileProtocolHandler", path}));
}

TEST_F(DownloadCommandsTest, ShowPassesOneSelectArgument) {
  const std::string path = record(make_file("a b/c d.txt"));
  StubProgram browser("zv-explorer", dir_);
  ASSERT_TRUE(zv_show_download(state_, path, {.browser = browser.name()}).has_value());
  auto call = browser.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), "/select,\"" + path + "\""}));
}

TEST_F(DownloadCommandsTest, DownloadsFolderIsOneArgument) {
  const std::string folder = path_of("Down loads") + "/";
  StubProgram browser("zv-explorer", dir_);
  ASSERT_TRUE(zv_open_downloads_folder(folder, {.browser = browser.name()}).has_value());
  auto call = browser.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), folder}));
}

// What the desktop's opener would run or install here, each written out as a
// real file: refused with the same text as the windows types, before any
// start (the opener given cannot be found, so a start would show as its own
// error). Near names of harmless types still reach the start.
TEST_F(DownloadCommandsTest, OpenRefusesTheHostsOwnCodeTypes) {
  const DownloadPrograms missing{.open_file = missing_program()};
  const char* const refused[] = {
      "start.desktop", "kur.sh",       "a.bash",        "a.zsh",     "a.csh",
      "a.ksh",         "a.fish",       "betik.py",      "betik.pyw", "a.pl",
      "a.rb",          "a.php",        "a.lua",         "a.tcl",     "Uygulama.AppImage",
      "setup.run",     "setup.bin",    "paket.deb",     "paket.rpm", "paket.snap",
      "a.flatpak",     "a.flatpakref", "a.flatpakrepo", "web.jnlp",  "KUR.SH"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    const std::string path = record(make_file(name, "#!/bin/sh\ntouch pwned\n"));
    EXPECT_EQ(zv_open_download(state_, path, missing).error(),
              "Bu dosya türü buradan açılmaz; klasörde gösterebilirsiniz.");
  }
  for (const char* name : {"notes.shtml", "data.binx", "report.desk", "a.sh.txt", "belge.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = record(make_file(name));
    EXPECT_EQ(zv_open_download(state_, path, missing).error(),
              "Dosya açılamadı: program not found");
  }
}

}  // namespace
}  // namespace zv::downloads
