/*
 * Checks that command names select commands only by an exact byte match, and that find_mode picks
 * the start mode from the command-line arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/modes.h"
#include "config/command_names.h"

namespace zv::app {
namespace {

using config::command_name;
using config::select_command;

// select_command and command_name must undo each other for each of these twelve names.
TEST(CommandSelection, EveryNameSelectsItsOwnCommand) {
  const char* names[] = {
      "zv_app_info",       "zv_read_file",     "zv_take_launches",   "zv_register_shell",
      "zv_open_download",  "zv_show_download", "zv_clear_downloads", "zv_open_downloads_folder",
      "zv_list_downloads", "zv_drag_download", "zv_install_update",  "zv_google_sign_in"};
  for (const char* name : names) {
    auto command = select_command(name);
    ASSERT_TRUE(command.has_value()) << name;
    EXPECT_EQ(command_name(*command), name);
  }
}

// Case, surrounding blanks, truncation, an extra or changed letter and hyphens all fail. So does
// the 12-byte name ending in a NUL, which rules out a compare that stops at the first NUL.
TEST(CommandSelection, OnlyExactBytesMatch) {
  const std::string near_misses[] = {
      "ZV_APP_INFO",
      "zv_app_info ",
      " zv_app_info",
      "zv_app",
      "zv_read_files",
      "zv_read_fil",
      "zv-app-info",
      "",
      std::string("zv_app_info\0", 12),
      "zv_take_launchez",
      "plugin:event|listen",
  };
  for (const auto& name : near_misses) EXPECT_FALSE(select_command(name).has_value()) << name;
}

// Any argument exactly equal to --register-shell selects register_shell, even alongside
// --unregister-shell and even in the program-path slot. Case changes, blanks or extra characters
// leave the mode ordinary.
TEST(Modes, OnlyExactArgumentsSelectAMode) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  };
  const Case cases[] = {
      {{"Zenvora.exe"}, Mode::ordinary},
      {{"Zenvora.exe", "--register-shell"}, Mode::register_shell},
      {{"Zenvora.exe", "--unregister-shell"}, Mode::unregister_shell},
      {{"Zenvora.exe", "--unregister-shell", "--register-shell"}, Mode::register_shell},
      {{"Zenvora.exe", "--register-shell", "--unregister-shell"}, Mode::register_shell},
      {{"--register-shell"}, Mode::register_shell},  // the program path takes part too
      {{"Zenvora.exe", "--action", "pdf-merge", "--register-shell", "a.pdf"}, Mode::register_shell},
      {{"Zenvora.exe", "--Register-Shell"}, Mode::ordinary},
      {{"Zenvora.exe", " --register-shell"}, Mode::ordinary},
      {{"Zenvora.exe", "--register-shell "}, Mode::ordinary},
      {{"Zenvora.exe", "--register-shell=1"}, Mode::ordinary},
      {{"Zenvora.exe", "--unregister-shellx"}, Mode::ordinary},
  };
  for (const auto& c : cases) EXPECT_EQ(find_mode(c.args), c.mode) << c.args.back();
}

}  // namespace
}  // namespace zv::app
