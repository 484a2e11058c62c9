/*
 * Checks the POSIX path helpers: joining a folder with an argument, and equality by components
 * with a hash that agrees with it for unordered containers. It also checks file-name and
 * lower-case-extension extraction.
 */
#include "base/posix_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace zv {
namespace {

// join adds a slash only when the folder lacks one, keeps an absolute argument as it is, and
// treats backslashes and drive letters as ordinary characters. An empty folder yields the argument
// alone.
TEST(PosixPath, Join) {
  struct Case {
    std::string_view folder, arg, joined;
  } cases[] = {
      {"/x", "a.pdf", "/x/a.pdf"}, {"/x/", "a.pdf", "/x/a.pdf"},
      {"", "a.pdf", "a.pdf"},      {"/x", "/b.pdf", "/b.pdf"},
      {"/x", "-", "/x/-"},         {"/x", "", "/x/"},
      {"/x", "../a", "/x/../a"},   {"/", "a", "/a"},
      {"x", "a", "x/a"},           {"/x", "\\b.pdf", "/x/\\b.pdf"},
      {"/x", "C:\\b", "/x/C:\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_path::join(c.folder, c.arg), c.joined) << c.folder << " + " << c.arg;
  }
}

// Equality ignores repeated slashes, a trailing slash and inner "." components, but keeps a
// leading ".", "..", case and backslashes. Example: "/x//./a.pdf/" reduces to the components x and
// a.pdf, the same as "/x/a.pdf".
TEST(PosixPath, EqualityByComponentsWithAgreeingHash) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"/x/a.pdf", "/x/a.pdf", true},
      {"/x//a.pdf", "/x/a.pdf", true},
      {"/x/a.pdf/", "/x/a.pdf", true},
      {"/x/./a.pdf", "/x/a.pdf", true},
      {"/x/a/.", "/x/a", true},
      {"./a", "a", false},
      {"./a", ".//a", true},
      {"/x/../a", "/a", false},
      {"/X/a.pdf", "/x/a.pdf", false},
      {"/x\\a.pdf", "/x/a.pdf", false},
      {"x", "/x", false},
      {"//x", "/x", true},
      {"", "", true},
      {"", ".", false},
      {"/", "//", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_path::equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(posix_path::equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    // Equal paths must hash alike, or the set below would miss matches.
    if (c.equal) {
      EXPECT_EQ(posix_path::hash(c.a), posix_path::hash(c.b)) << c.a;
    }
  }
  // Lookup by string_view goes through Hash and Equal, and is checked with an equal path spelled
  // differently and with a case change.
  std::unordered_set<std::string, posix_path::Hash, posix_path::Equal> set{"/x/a.pdf"};
  EXPECT_TRUE(set.contains(std::string_view("/x//./a.pdf/")));
  EXPECT_FALSE(set.contains(std::string_view("/x/A.pdf")));
}

// extension_lower gives the text after the last dot of the file name, lower-cased, and an empty
// string for a trailing dot. It gives nullopt when there is no dot or the name starts with it. The
// non-ASCII row shows the lowering is not limited to ASCII.
TEST(PosixPath, FileNameAndExtension) {
  struct Case {
    std::string_view path, name;
    std::optional<std::string> ext;
  } cases[] = {
      {"/d/setup.EXE", "setup.EXE", "exe"},
      {"/d/a.Js", "a.Js", "js"},
      {"/d/archive.tar.gz", "archive.tar.gz", "gz"},
      {"/d/README", "README", std::nullopt},
      {"/d/notes.", "notes.", ""},
      {"/d/data.exe.txt", "data.exe.txt", "txt"},
      {"/d/x.ln\xE2\x84\xAA", "x.ln\xE2\x84\xAA", "lnk"},
      {"/d/.profile", ".profile", std::nullopt},
      {"/d/..", "", std::nullopt},
      {"/d/", "d", std::nullopt},
      {"/", "", std::nullopt},
      {".", "", std::nullopt},
      {"", "", std::nullopt},
      {"/d\\x.exe", "d\\x.exe", "exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_path::file_name(c.path), c.name) << c.path;
    EXPECT_EQ(posix_path::extension_lower(c.path), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace zv
