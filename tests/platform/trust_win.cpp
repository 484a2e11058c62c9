// WinVerifyTrust on real signed files made at build time (make-signed.sh).
#include <gtest/gtest.h>
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>
#include <wintrust.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/trust.h"
#include "test_support.h"
#include "trusted_test_root_win.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) { return test::signing_fixture(name); }

// The check as the update makes it: through the file held open.
std::expected<void, std::string> verify(const std::string& path) {
  auto held = hold_file(path);
  if (!held) return std::unexpected(held.error());
  return verify_code_signature(*held);
}

std::string utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

using test::TrustedTestRoot;

// Wine 8 checks only that a signature is there and that the file's digest
// matches it: it also accepts signers under a root that no store holds,
// self-signed, expired ones and ones without the code-signing usage. Windows
// refuses those, so under Wine only presence and digest are really proven.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The system's text for the code, as verify_code_signature words it.
void expect_os_error(const std::string& text, long code) {
  const std::string ending = " (os error " + std::to_string(code) + ")";
  ASSERT_GT(text.size(), ending.size()) << text;
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
  char last = text[text.size() - ending.size() - 1];
  EXPECT_TRUE(last != ' ' && last != '\r' && last != '\n') << text;
}

TEST(VerifyCodeSignature, AcceptsAFileSignedUnderATrustedRoot) {
  TrustedTestRoot root;
  ASSERT_TRUE(root.installed());
  auto result = verify(fixture("signed.exe"));
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST(VerifyCodeSignature, ReadsPathsBeyondAscii) {
  TrustedTestRoot root;
  ASSERT_TRUE(root.installed());
  zv::test::ScratchDir dir;
  fs::path folder = dir.path() / fs::u8path("imzalı kurulum ğüş");
  fs::create_directories(folder);
  fs::copy_file(fs::u8path(fixture("signed.exe")), folder / "Zenvora-Kurulum.exe");
  auto result = verify(utf8(folder / "Zenvora-Kurulum.exe"));
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST(VerifyCodeSignature, RefusesUnsignedAndTamperedFiles) {
  TrustedTestRoot root;
  ASSERT_TRUE(root.installed());
  struct Case {
    const char* file;
    long code;
  };
  const Case cases[] = {
      {"unsigned.exe", static_cast<long>(TRUST_E_NOSIGNATURE)},
      {"tampered.exe", static_cast<long>(TRUST_E_BAD_DIGEST)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto result = verify(fixture(c.file));
    ASSERT_FALSE(result.has_value());
    expect_os_error(result.error(), c.code);
  }
}

TEST(VerifyCodeSignature, RefusesWhatIsNoSignedProgram) {
  TrustedTestRoot root;
  ASSERT_TRUE(root.installed());
  zv::test::ScratchDir dir;
  fs::path text = dir.path() / "page.html";
  std::ofstream(text) << "<html>not a program</html>";
  const std::string paths[] = {
      utf8(dir.path() / "missing.exe"),
      utf8(text),
      // Cut at the NUL the path would name the signed file.
      fixture("signed.exe") + std::string("\0.txt", 5),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto result = verify(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
  }
}

TEST(VerifyCodeSignature, SignerUnderAnUntrustedRoot) {
  TrustedTestRoot root;  // trusts the test root, not the other one
  ASSERT_TRUE(root.installed());
  auto result = verify(fixture("other-root.exe"));
  if (under_wine()) {
    // Should this start to fail, Wine checks the chain now: expect the refusal.
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    expect_os_error(result.error(), static_cast<long>(CERT_E_UNTRUSTEDROOT));
  }
}

}  // namespace
}  // namespace zv::platform
