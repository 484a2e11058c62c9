#include "base/win_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zv {
namespace {

// A drive-qualified or UNC argument replaces the folder, and a rooted one ("\b.pdf") keeps only
// the folder's drive or \\srv\share. A relative one is appended after a backslash unless the
// folder already ends in a separator or is a bare drive: "C:" + "a" gives "C:a". In ordinary paths
// "." and ".." stay as written.
TEST(WinPath, Join) {
  struct Case {
    std::string_view folder, arg, joined;
  } cases[] = {
      {R"(C:\x)", "a.pdf", R"(C:\x\a.pdf)"},
      {R"(C:\x\)", "a.pdf", R"(C:\x\a.pdf)"},
      {R"(C:\x/)", "a.pdf", R"(C:\x/a.pdf)"},
      {"", "a.pdf", "a.pdf"},
      {"", R"(\b.pdf)", R"(\b.pdf)"},
      {R"(C:\x)", R"(D:\b.pdf)", R"(D:\b.pdf)"},
      {R"(C:\x)", "D:b.pdf", "D:b.pdf"},
      {R"(C:\x)", R"(\b.pdf)", R"(C:\b.pdf)"},
      {R"(C:\x\y)", "/b.pdf", "C:/b.pdf"},
      {R"(C:\x)", R"(\\srv\share\b.pdf)", R"(\\srv\share\b.pdf)"},
      {R"(C:\x)", "//srv/share/b.pdf", "//srv/share/b.pdf"},
      {R"(C:\x)", R"(\\?\C:\b.pdf)", R"(\\?\C:\b.pdf)"},
      {R"(C:\x)", R"(\\.\COM1)", R"(\\.\COM1)"},
      {R"(\\srv\share\x)", R"(\b.pdf)", R"(\\srv\share\b.pdf)"},
      {R"(\\srv\share\x)", "a", R"(\\srv\share\x\a)"},
      {R"(\\srv\share)", "a", R"(\\srv\share\a)"},
      {R"(\x)", R"(\b)", R"(\b)"},
      {"x", R"(\b)", R"(\b)"},
      {R"(C:\x)", "-", R"(C:\x\-)"},
      {R"(C:\x)", "", R"(C:\x\)"},
      {R"(C:\x)", R"(..\a)", R"(C:\x\..\a)"},
      {R"(C:\x)", R"(.\a)", R"(C:\x\.\a)"},
      {R"(C:\)", "a", R"(C:\a)"},
      {"C:", "a", "C:a"},
      {R"(C:\x y)", "a b.pdf", R"(C:\x y\a b.pdf)"},
      // Nothing resolves "." and ".." in a verbatim path, so joining does.
      {R"(\\?\C:\x)", R"(a\..\b\.\c)", R"(\\?\C:\x\b\c)"},
      {R"(\\?\C:\x)", "a/b", R"(\\?\C:\x\a\b)"},
      {R"(\\?\C:\x)", R"(\b)", R"(\\?\C:\b)"},
      {R"(\\?\C:\x)", R"(..\..\b)", R"(\\?\C:\b)"},
      {R"(\\?\C:\x\)", "a", R"(\\?\C:\x\a)"},
      {R"(\\?\UNC\srv\share\x)", "a", R"(\\?\UNC\srv\share\x\a)"},
      {R"(\\?\C:\x)", "", R"(\\?\C:\x\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win_path::join(c.folder, c.arg), c.joined) << c.folder << " + " << c.arg;
  }
}

// Forward and back slashes match, and the drive letter is compared without case but every other
// component with case. Doubled and trailing separators and "." components are ignored, while ".."
// stays a component, so C:\x\..\a differs from C:\a. Drive-relative, rooted and absolute forms of
// a path differ.
TEST(WinPath, EqualityByComponentsWithAgreeingHash) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {R"(C:\x\a.pdf)", R"(C:\x\a.pdf)", true},
      {R"(C:\x\a.pdf)", "C:/x/a.pdf", true},
      {R"(C:\x\a.pdf)", R"(c:\x\a.pdf)", true},
      {R"(C:\x\a.pdf)", R"(C:\X\a.pdf)", false},
      {R"(C:\x\a.pdf)", R"(C:\x\A.pdf)", false},
      {R"(C:\x\a.pdf)", R"(C:\x\a.pdf )", false},
      {R"(C:\x\\a.pdf)", R"(C:\x\a.pdf)", true},
      {R"(C:\x\)", R"(C:\x)", true},
      {R"(C:\x\.\a)", R"(C:\x\a)", true},
      {R"(C:\x\a\.)", R"(C:\x\a)", true},
      {R"(.\a)", "a", false},
      {R"(.\a)", "./a", true},
      {R"(C:\x\..\a)", R"(C:\a)", false},
      {R"(C:\x\..\a)", R"(C:/x/../a)", true},
      {"C:x", R"(C:\x)", false},
      {"C:", R"(C:\)", false},
      {R"(\x)", R"(C:\x)", false},
      {R"(\\?\C:\x)", R"(C:\x)", false},
      {R"(\\?\c:\x)", R"(\\?\C:\x)", true},
      {R"(\\?\C:\a/b)", R"(\\?\C:\a\b)", false},
      {R"(\\?\C:\a\.\b)", R"(\\?\C:\a\b)", false},
      {R"(\\?\C:\a\\b\)", R"(\\?\C:\a\b)", true},
      {R"(\\?\UNC\srv\share\a)", R"(\\srv\share\a)", false},
      {R"(\\srv\share\a)", "//srv/share/a", true},
      {R"(\\srv\share)", R"(\\srv\share\)", true},
      {R"(\\SRV\share\a)", R"(\\srv\share\a)", false},
      {R"(\\.\COM1)", R"(\\.\COM1\)", true},
      {R"(\\.\COM1)", R"(\\.\com1)", false},
      {"C:\\\xC3\xBC", "C:\\\xC3\x9C", false},
      {"", "", true},
      {"", ".", false},
      {"a", "a\\", true},
  };
  // Each pair is checked both ways round; hashes are compared only for equal pairs, since unequal
  // paths may share a hash.
  for (const auto& c : cases) {
    EXPECT_EQ(win_path::equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(win_path::equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      EXPECT_EQ(win_path::hash(c.a), win_path::hash(c.b)) << c.a << " vs " << c.b;
    }
  }
}

TEST(WinPath, SetFindsEverySpellingOfAnEntry) {
  // Hash and Equal key the set by the same component rules, so the second spelling inserted finds
  // the first and the set keeps one entry.
  std::unordered_set<std::string, win_path::Hash, win_path::Equal> set;
  set.insert(R"(C:\x\a.pdf)");
  set.insert("c:/x//a.pdf");
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(set.contains(std::string_view(R"(c:\x\.\a.pdf\)")));
  EXPECT_FALSE(set.contains(std::string_view(R"(C:\X\a.pdf)")));
  EXPECT_FALSE(set.contains(std::string_view(R"(\\?\C:\x\a.pdf)")));
}

// The name is the last component once trailing separators and "." are dropped; a root, a bare
// drive, a share root or a path ending in ".." gives an empty name.
TEST(WinPath, FileName) {
  struct Case {
    std::string_view path, name;
  } cases[] = {
      {R"(C:\x\a.pdf)", "a.pdf"},
      {"C:/x/a.pdf", "a.pdf"},
      {R"(C:\x\)", "x"},
      {R"(C:\x\.)", "x"},
      {R"(C:\x\-)", "-"},
      {"a.pdf", "a.pdf"},
      {"C:a", "a"},
      {R"(C:\)", ""},
      {"C:", ""},
      {R"(C:\x\..)", ""},
      {".", ""},
      {"", ""},
      {R"(\\srv\share)", ""},
      {R"(\\srv\share\f)", "f"},
      {R"(\\?\C:\)", ""},
      {R"(\\?\C:\a/b)", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(win_path::file_name(c.path), c.name) << c.path;
}

// The extension is the text after the last dot of the file name, with ASCII letters lowered. No
// dot, a name whose only dot leads it, or ".." gives nullopt, and a trailing dot gives an empty
// extension.
TEST(WinPath, ExtensionLower) {
  struct Case {
    std::string_view path;
    std::optional<std::string> ext;
  } cases[] = {
      {R"(C:\d\setup.EXE)", "exe"},
      {R"(C:\d\a.Js)", "js"},
      {R"(C:\d\x.lnk)", "lnk"},
      {R"(C:\d\y.MSI)", "msi"},
      {R"(C:\d\archive.tar.gz)", "gz"},
      {R"(C:\d\report.pdf)", "pdf"},
      {R"(C:\d\README)", std::nullopt},
      {R"(C:\d\notes.)", ""},
      {R"(C:\d\data.exe.txt)", "txt"},
      {"C:\\d\\x.ln\xE2\x84\xAA", "lnk"},  // KELVIN SIGN
      {"C:\\d\\x.\xE2\x84\xAA\xE2\x84\xAA", "kk"},
      {"C:\\d\\x.\xC3\x89XE", "\xC3\x89xe"},  // only ASCII letters change here
      {R"(C:\d\.profile)", std::nullopt},
      {R"(C:\d\..)", std::nullopt},
      {R"(C:\)", std::nullopt},
      {R"(C:\a.b\c)", std::nullopt},
      {R"(C:\d\dir.EXE\)", "exe"},
      {"...", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(win_path::extension_lower(c.path), c.ext) << c.path;
}

// The literal extension comes first; the one the system would open by follows when it differs.
// That one has trailing dots and spaces trimmed, a stream suffix after ":" dropped, text from a
// NUL on cut, and letters folded. Here a leading-dot name such as ".exe" has an extension.
TEST(WinPath, OpenExtensionsAsTheSystemResolvesTheName) {
  using List = std::vector<std::string>;
  struct Case {
    // A string_view with an explicit length lets one case carry a NUL inside the path, where a
    // plain literal would end.
    std::string_view path;
    List extensions;
  } cases[] = {
      {R"(C:\d\report.PDF)", {"pdf"}},
      {R"(C:\d\README)", {}},
      {R"(C:\d\notes.)", {""}},
      {R"(C:\d\notes. .)", {""}},
      {R"(C:\d\.exe)", {"exe"}},
      {R"(C:\d\.profile)", {"profile"}},
      {R"(C:\d\setup.exe.)", {"", "exe"}},
      {R"(C:\d\setup.exe )", {"exe ", "exe"}},
      {R"(C:\d\setup.EXE. . .)", {"", "exe"}},
      {R"(C:\d\a.txt:x.exe)", {"exe", "txt"}},
      {R"(C:\d\a.exe:zone)", {"exe:zone", "exe"}},
      {R"(C:\d\a.exe::$DATA)", {"exe::$data", "exe"}},
      {"C:\\d\\x.\xC5\xBF"
       "cr",
       {"\xC5\xBF"
        "cr",
        "scr"}},  // LATIN SMALL LETTER LONG S
      {"C:\\d\\x.p\xC4\xB1"
       "f",
       {"p\xC4\xB1"
        "f",
        "pif"}},                             // LATIN SMALL LETTER DOTLESS I
      {"C:\\d\\x.ln\xE2\x84\xAA", {"lnk"}},  // KELVIN SIGN
      {std::string_view("C:\\d\\setup.exe\0.pdf", 19), {"pdf", "exe"}},
      {R"(C:\d\dir.EXE\)", {"exe"}},
      {R"(C:\d\..)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(win_path::open_extensions(c.path), c.extensions) << c.path;
}

}  // namespace
}  // namespace zv
