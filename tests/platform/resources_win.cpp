// The resources built into Zenvora.exe, read back from the file the build made.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "config/identity.h"
#include "source_files.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zv::test::read_source_file;

// Converts the build's UTF-8 path once. Copying unit by unit works because wchar_t is 16 bits on
// Windows. The string is static, so the returned pointer stays valid for every test.
const wchar_t* exe_path() {
  static const std::wstring path = [] {
    std::u16string p = zv::utf8_to_utf16(ZV_ZENVORA_EXE);
    return std::wstring(p.begin(), p.end());
  }();
  return path.c_str();
}

class ZenvoraResources : public testing::Test {
 protected:
  void SetUp() override {
    // Loads the file only for reading its resources, without running any of its code.
    module_ = LoadLibraryExW(exe_path(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // An ASSERT failure in SetUp skips the test body. module_ then stays null, which TearDown
    // checks.
    ASSERT_NE(module_, nullptr) << "cannot load " << ZV_ZENVORA_EXE << ": " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Returns no bytes when the resource is missing. The bytes are copied because the locked pointer
  // points into the module, which TearDown frees.
  Bytes resource(LPCWSTR type, LPCWSTR name) {
    HRSRC info = FindResourceW(module_, name, type);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, info);
    auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    return Bytes(data, data + SizeofResource(module_, info));
  }

  // Lists the ids of every resource of one type, in the order EnumResourceNamesW reports them. The
  // vector reaches the callback through its LONG_PTR argument.
  std::vector<ULONG_PTR> names(LPCWSTR type) {
    std::vector<ULONG_PTR> found;
    EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
          // A string name is recorded as 0, which no id here can be.
          reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
              IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0);
          // Returning TRUE continues the enumeration to the next name.
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  HMODULE module_ = nullptr;
};

std::uint16_t le16(const Bytes& b, std::size_t p) { return b[p] | (b[p + 1] << 8); }
// Combines two 16-bit halves, low half first. For example, the bytes 01 00 02 00 give 0x00020001.
std::uint32_t le32(const Bytes& b, std::size_t p) { return le16(b, p) | (le16(b, p + 2) << 16); }

TEST_F(ZenvoraResources, IconGroup32512IsTheOnlyGroupWithSixPngs) {
  EXPECT_EQ(names(RT_GROUP_ICON), std::vector<ULONG_PTR>{32512});

  // The group header holds reserved 0, type 1 (icon) and the entry count. With six 14-byte entries
  // the group takes 6 + 84 = 90 bytes.
  Bytes group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(le16(group, 0), 0);
  EXPECT_EQ(le16(group, 2), 1);
  ASSERT_EQ(le16(group, 4), 6);
  ASSERT_EQ(group.size(), 6u + 6 * 14);  // the group directory's entries are 14 bytes

  const int sizes[] = {16, 24, 32, 48, 64, 256};
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t e = 6 + 14 * i;
    // A width or height of 256 does not fit the entry's byte, so it is stored as 0.
    int listed = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(group[e], listed);        // width
    EXPECT_EQ(group[e + 1], listed);    // height
    EXPECT_EQ(le16(group, e + 4), 1);   // planes
    EXPECT_EQ(le16(group, e + 6), 32);  // bits per pixel
    // Offset 12 of an entry holds the RT_ICON id, and offset 8 holds the byte size that the image
    // must match.
    Bytes image = resource(RT_ICON, MAKEINTRESOURCEW(le16(group, e + 12)));
    EXPECT_EQ(image.size(), le32(group, e + 8));
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), kPng, 8), 0);
    std::string name =
        "icons/png/" + std::to_string(sizes[i]) + "x" + std::to_string(sizes[i]) + ".png";
    // The embedded image must match the source PNG byte for byte, so the build embeds it
    // unchanged.
    EXPECT_EQ(image, read_source_file(name));
  }
}

// One node of a version resource: wLength, wValueLength, wType, key, value,
// children, each part aligned to 4 bytes.
struct VersionNode {
  std::string key;
  Bytes value;  // for text values, UTF-16 without the terminator
  bool text = false;
  std::vector<VersionNode> children;
};

// The node's end is capped by its parent's end, so a length that is too large cannot read past the
// parent. The key is read up to its zero unit. Alignment example: at the root p starts at 6, and
// the 15 units of "VS_VERSION_INFO" bring it to 36. Skipping the zero gives 38, which rounds up to
// 40.
VersionNode parse_version_node(const Bytes& b, std::size_t pos, std::size_t end) {
  VersionNode node;
  std::size_t length = le16(b, pos);
  std::size_t value_length = le16(b, pos + 2);
  node.text = le16(b, pos + 4) == 1;
  std::size_t node_end = std::min(pos + length, end);
  std::size_t p = pos + 6;
  std::u16string key;
  while (p + 1 < node_end && le16(b, p) != 0) {
    key += static_cast<char16_t>(le16(b, p));
    p += 2;
  }
  node.key = zv::utf16_to_utf8(key);
  p = (p + 2 + 3) & ~std::size_t{3};
  // wValueLength counts 16-bit units for text but bytes for binary values, so text lengths are
  // doubled.
  std::size_t value_bytes = node.text ? value_length * 2 : value_length;
  // A value that would run past the node's end is skipped, and p then stays where the key ended.
  if (value_bytes > 0 && p + value_bytes <= node_end) {
    node.value.assign(b.begin() + p, b.begin() + p + value_bytes);
    if (node.text) {
      // Removes every trailing zero unit, not just one terminator.
      while (node.value.size() >= 2 && node.value[node.value.size() - 1] == 0 &&
             node.value[node.value.size() - 2] == 0) {
        node.value.resize(node.value.size() - 2);
      }
    }
    p = (p + value_bytes + 3) & ~std::size_t{3};
  }
  while (p + 6 <= node_end) {
    std::size_t child_length = le16(b, p);
    // A child length of zero stops the loop, which would otherwise never move past that position.
    if (child_length == 0) break;
    node.children.push_back(parse_version_node(b, p, node_end));
    // The next sibling starts after this child's length, rounded up to 4.
    p = (p + child_length + 3) & ~std::size_t{3};
  }
  return node;
}

// Pairs of bytes are read low byte first, and an odd final byte is ignored.
std::string text_of(const VersionNode& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    text += static_cast<char16_t>(node.value[i] | (node.value[i + 1] << 8));
  }
  return zv::utf16_to_utf8(text);
}

TEST_F(ZenvoraResources, VersionBlockHasTheFixedPartAndSixStringsInOrder) {
  DWORD ignored = 0;
  // A size of zero would mean the file has no version information. The second argument is required
  // but not used.
  DWORD size = GetFileVersionInfoSizeW(exe_path(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe_path(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The path "\\" returns the fixed VS_FIXEDFILEINFO part.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030009u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00040000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030009u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00040000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &translation_size));
  ASSERT_EQ(translation_size, 4u);
  // Language 0 and code page 0x04B0 together form the name "000004b0" of the string table looked
  // up next.
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  wchar_t* product = nullptr;
  UINT product_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\ProductVersion",
                             reinterpret_cast<void**>(&product), &product_size));
  EXPECT_EQ(std::wstring(product), L"3.9.4");

  // Order and count are not visible through VerQueryValueW: walk the raw block.
  Bytes raw = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(raw.empty());
  // The walk starts at offset 0 and treats the whole resource as the root node.
  VersionNode root = parse_version_node(raw, 0, raw.size());
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  std::vector<std::string> sections;
  for (const VersionNode& child : root.children) sections.push_back(child.key);
  ASSERT_EQ(sections, (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));
  // The ASSERT above guarantees that children[0] is StringFileInfo.
  const VersionNode& strings = root.children[0];
  ASSERT_EQ(strings.children.size(), 1u);
  EXPECT_EQ(strings.children[0].key, "000004b0");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const VersionNode& entry : strings.children[0].children) {
    entries.emplace_back(entry.key, text_of(entry));
  }
  // The expected list gives CompanyName and LegalCopyright the same publisher text.
  const std::string publisher(zv::config::kPublisher), product_name(zv::config::kProductName),
      version(zv::config::kVersion);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"CompanyName", publisher},
                         {"FileDescription", product_name},
                         {"FileVersion", version},
                         {"LegalCopyright", publisher},
                         {"ProductName", product_name},
                         {"ProductVersion", version},
                     }));
  // VarFileInfo must hold exactly one child.
  ASSERT_EQ(root.children[1].children.size(), 1u);
  EXPECT_EQ(root.children[1].children[0].key, "Translation");
}

TEST_F(ZenvoraResources, ManifestOnlyDependsOnCommonControlsSix) {
  // There must be exactly one manifest resource, and its id must be 1.
  EXPECT_EQ(names(RT_MANIFEST), std::vector<ULONG_PTR>{1});
  Bytes manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  const std::string text(manifest.begin(), manifest.end());
  // Compares the bytes exactly, so the build embeds the source manifest unchanged.
  EXPECT_EQ(manifest, read_source_file("resources/zenvora.manifest"));
  for (const char* needed :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    // Each attribute only has to appear somewhere in the text. The check does not tie them to a
    // single element.
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  }
  // One dependency and nothing else: no execution level, no DPI awareness.
  EXPECT_EQ(text.find("<dependency>"), text.rfind("<dependency>"));
  // Searches the whole text, so these words must not appear even inside other names or comments.
  for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "application"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
