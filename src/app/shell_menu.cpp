/*
 * Holds four groups of file extensions with their actions and writes them under the current user's
 * classes. For each extension, register_extension deletes and re-creates a "Zenvora" verb that has
 * a cascading submenu, then adds one numbered subkey per action whose command starts the
 * executable with --action. unregister_shell deletes each verb tree. Both end by calling
 * notify_associations_changed.
 */
#include "app/shell_menu.h"

#include <string>

#include "platform/shell_notify.h"

namespace zv::app {
namespace {

using platform::RegistryRoot;

constexpr std::string_view kPdfExtensions[] = {".pdf"};
constexpr ShellAction kPdfActions[] = {
    {"pdf-merge", "PDF'leri birleştir"}, {"pdf-split", "PDF'i böl"},
    {"pdf-compress", "PDF'i sıkıştır"},  {"pdf-ocr", "Metin tanıma (OCR)"},
    {"pdf-to-word", "Word'e dönüştür"},  {"pdf-to-excel", "Excel'e dönüştür (Adobe)"},
};

constexpr std::string_view kImageExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};
constexpr ShellAction kImageActions[] = {
    {"image-studio", "Arka Plan Stüdyosu'nda aç"},
    {"image-to-pdf", "Tek PDF yap"},
};

constexpr std::string_view kExcelExtensions[] = {".xlsx", ".xls", ".csv"};
constexpr ShellAction kExcelActions[] = {
    {"excel-data", "Kart / belge oluştur"},
    {"excel-merge", "Excel dosyalarını birleştir"},
    {"excel-split", "Excel'i böl"},
    {"excel-format", "Tabloyu biçimlendir ve yazdır"},
};

constexpr std::string_view kWordExtensions[] = {".docx", ".doc"};
constexpr ShellAction kWordActions[] = {
    {"word-to-pdf", "PDF'e dönüştür"},
    {"word-merge", "Tek PDF'te birleştir"},
};

// ".pdf" gives Software\Classes\SystemFileAssociations\.pdf\shell\Zenvora.
std::string verb_key(std::string_view extension) {
  std::string key = "Software\\Classes\\SystemFileAssociations\\";
  key += extension;
  key += "\\shell\\Zenvora";
  return key;
}

// Zero-padded to two digits, so the names sort in table order up to 99: position 1 with
// "pdf-merge" gives shell\01-pdf-merge.
std::string action_key(size_t position, std::string_view id) {
  std::string number = std::to_string(position);
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  std::string key = "shell\\";
  key += number;
  key += '-';
  key += id;
  return key;
}

// Gives "<path>" --action pdf-split "%1"; the shell puts the clicked file in place of %1.
std::string action_command(std::string_view path, std::string_view id) {
  std::string command = "\"";
  command += path;
  command += "\" --action ";
  command += id;
  command += " \"%1\"";
  return command;
}

std::expected<void, platform::RegistryError> register_extension(std::string_view extension,
                                                                const ShellMenuGroup& group,
                                                                std::string_view path) {
  std::string verb_path = verb_key(extension);
  (void)platform::delete_registry_tree(RegistryRoot::current_user, verb_path);
  auto verb = platform::create_registry_key(RegistryRoot::current_user, verb_path);
  if (!verb) return std::unexpected(std::move(verb.error()));

  std::string icon(path);
  // ",0" selects the executable's first icon resource.
  icon += ",0";
  for (auto [name, data] : {std::pair<std::string_view, std::string_view>{"MUIVerb", "Zenvora"},
                            {"Icon", icon},
                            {"SubCommands", ""}}) {
    // An empty SubCommands value makes Explorer build the submenu from the verb's shell subkeys.
    if (auto set = verb->set_string(name, data); !set) return set;
  }

  size_t position = 0;
  for (const ShellAction& action : group.actions) {
    auto action_key_handle = verb->create_subkey(action_key(++position, action.id));
    if (!action_key_handle) return std::unexpected(std::move(action_key_handle.error()));
    if (auto set = action_key_handle->set_string("MUIVerb", action.label); !set) return set;
    // "Player" lets the item appear when several files are selected.
    if (auto set = action_key_handle->set_string("MultiSelectModel", "Player"); !set) return set;
    auto command = action_key_handle->create_subkey("command");
    if (!command) return std::unexpected(std::move(command.error()));
    // The empty name sets the key's default value, which holds the command line.
    if (auto set = command->set_string("", action_command(path, action.id)); !set) return set;
    // Closed in this order: the command key, then the action key.
    command->close();
    action_key_handle->close();
  }
  verb->close();
  return {};
}

}  // namespace

const std::array<ShellMenuGroup, 4> shell_menu_groups = {{
    {kPdfExtensions, kPdfActions},
    {kImageExtensions, kImageActions},
    {kExcelExtensions, kExcelActions},
    {kWordExtensions, kWordActions},
}};

std::expected<void, platform::RegistryError> register_shell(std::string_view executable_path) {
  for (const ShellMenuGroup& group : shell_menu_groups) {
    for (std::string_view extension : group.extensions) {
      if (auto done = register_extension(extension, group, executable_path); !done) return done;
    }
  }
  // Reached only after every extension of every group has been written.
  platform::notify_associations_changed();
  return {};
}

void unregister_shell() {
  for (const ShellMenuGroup& group : shell_menu_groups) {
    for (std::string_view extension : group.extensions) {
      (void)platform::delete_registry_tree(RegistryRoot::current_user, verb_key(extension));
    }
  }
  platform::notify_associations_changed();
}

}  // namespace zv::app
