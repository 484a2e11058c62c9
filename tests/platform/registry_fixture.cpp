/*
 * Builds and reads pictures of registry key trees for the tests. read_tree checks that the top key
 * exists, walks every key below it through read_into into a map keyed by relative path, and then
 * drops the top key's own entry. sz encodes UTF-8 text as REG_SZ bytes, and operator<< decodes
 * such bytes back so that failed comparisons print readable text. expected_menu_tree builds the
 * tree a registration should leave from a fixed table of extension groups and their actions, so a
 * test can compare it with read_tree's result using ==.
 */
#include "registry_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/utf.h"
#include "platform/registry.h"

namespace zv::test {
namespace {

using platform::RegistryRoot;

// Recursive. An ASSERT failure here returns only from this call, but gtest still records it, so
// the test fails even though the caller goes on.
void read_into(RegistryTree& tree, const std::string& full_path, const std::string& relative) {
  auto key = platform::open_registry_key(RegistryRoot::current_user, full_path);
  ASSERT_TRUE(key) << full_path << ": " << key.error().text;
  // operator[] adds the entry before any value is read, so a key without values is still listed,
  // as the header promises.
  auto& values = tree[relative];
  auto names = key->value_names();
  ASSERT_TRUE(names) << names.error().text;
  for (const std::string& name : *names) {
    auto value = key->read_value(name);
    ASSERT_TRUE(value) << value.error().text;
    // The type is stored as its plain number, so trees can be compared with == without the
    // platform's enum.
    values[name] = {static_cast<std::uint32_t>(value->type), value->data};
  }
  auto subkeys = key->subkey_names();
  ASSERT_TRUE(subkeys) << subkeys.error().text;
  for (const std::string& name : *subkeys) {
    // At the top the relative path is empty, so direct children get bare names such as "a" and
    // deeper keys get names such as "a\b".
    read_into(tree, full_path + "\\" + name, relative.empty() ? name : relative + "\\" + name);
  }
}

struct Group {
  std::vector<std::string> extensions;
  std::vector<std::pair<std::string, std::string>> actions;  // id, label
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const TreeValue& value) {
  std::u16string wide;
  // Reads the data as UTF-16LE pairs of bytes. An odd final byte is skipped, and the stored
  // terminator is decoded as a zero unit like any other.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                         static_cast<unsigned char>(value.data[i + 1]) << 8));
  }
  return out << "{type " << value.type << ", " << value.data.size() << " bytes, \""
             << utf16_to_utf8(wide) << "\"}";
}

// Each UTF-16 unit is written low byte first, and a surrogate pair is written as two units. For
// example, "aç" gives 61 00 E7 00 and then the two-byte terminator, 6 bytes in all.
TreeValue sz(std::string_view utf8) {
  TreeValue value{1, {}};
  for (char16_t unit : utf8_to_utf16(utf8)) {
    value.data.push_back(static_cast<char>(unit & 0xFF));
    value.data.push_back(static_cast<char>(unit >> 8));
  }
  value.data.append(2, '\0');
  return value;
}

RegistryTree read_tree(std::string_view path) {
  RegistryTree tree;
  // A missing top key yields an empty tree rather than an assertion failure inside read_into.
  if (!platform::open_registry_key(RegistryRoot::current_user, path)) return tree;
  read_into(tree, std::string(path), "");
  // The top key's own values are not part of the picture, so its "" entry is removed even when it
  // holds values.
  tree.erase("");
  return tree;
}

RegistryTree expected_menu_tree(std::string_view executable) {
  const Group groups[] = {
      {{".pdf"},
       {{"pdf-merge", "PDF'leri birleştir"},
        {"pdf-split", "PDF'i böl"},
        {"pdf-compress", "PDF'i sıkıştır"},
        {"pdf-ocr", "Metin tanıma (OCR)"},
        {"pdf-to-word", "Word'e dönüştür"},
        {"pdf-to-excel", "Excel'e dönüştür (Adobe)"}}},
      {{".jpg", ".jpeg", ".png", ".webp"},
       {{"image-studio", "Arka Plan Stüdyosu'nda aç"}, {"image-to-pdf", "Tek PDF yap"}}},
      {{".xlsx", ".xls", ".csv"},
       {{"excel-data", "Kart / belge oluştur"},
        {"excel-merge", "Excel dosyalarını birleştir"},
        {"excel-split", "Excel'i böl"},
        {"excel-format", "Tabloyu biçimlendir ve yazdır"}}},
      {{".docx", ".doc"},
       {{"word-to-pdf", "PDF'e dönüştür"}, {"word-merge", "Tek PDF'te birleştir"}}},
  };
  const std::string path(executable);
  RegistryTree tree;
  for (const Group& group : groups) {
    for (const std::string& extension : group.extensions) {
      // operator[] with no assignment records the extension key and its shell key as keys that
      // must exist and hold no values.
      tree[extension];
      tree[extension + "\\shell"];
      const std::string verb = extension + "\\shell\\Zenvora";
      tree[verb] = {{"MUIVerb", sz("Zenvora")}, {"Icon", sz(path + ",0")}, {"SubCommands", sz("")}};
      tree[verb + "\\shell"];
      int position = 0;
      for (const auto& [id, label] : group.actions) {
        ++position;
        // Positions below 10 get a leading zero, so the names sort in action order. For example,
        // the third .pdf action becomes "03-pdf-compress", and a tenth action would be "10-<id>".
        const std::string action =
            verb + "\\shell\\" + (position < 10 ? "0" : "") + std::to_string(position) + "-" + id;
        tree[action] = {{"MUIVerb", sz(label)}, {"MultiSelectModel", sz("Player")}};
        // The command is the key's default value, named "". It quotes the executable and the "%1"
        // placeholder, for example "\"/x/z\" --action pdf-ocr \"%1\"".
        tree[action + "\\command"] = {{"", sz("\"" + path + "\" --action " + id + " \"%1\"")}};
      }
    }
  }
  return tree;
}

}  // namespace zv::test
