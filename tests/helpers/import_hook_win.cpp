/*
 * Swaps one import of the running executable, looked up by name, for another function pointer for
 * as long as the object lives. It walks the module's import directory to the matching import
 * address table slot, and the destructor writes the saved pointer back. Only the main module's
 * table changes, so calls made from other DLLs are not affected. If the DLL or the function is not
 * found, slot_ stays null and nothing is written.
 */
#include "import_hook_win.h"

#include <cstring>

namespace zv::test {
namespace {

void write_slot(void** slot, void* value) {
  DWORD old = 0;
  // The table's page may be read-only, so it is made writable briefly and then restored; if that
  // fails, the slot is left unchanged.
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return;
  *slot = value;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

}  // namespace

ImportHook::ImportHook(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    // DLL names are compared without regard to case; function names must match exactly.
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    // The name list and the address slots run in step, one entry each per import.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // Imports by ordinal carry no name and are skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      slot_ = reinterpret_cast<void**>(&slots->u1.Function);
      original_ = *slot_;
      write_slot(slot_, replacement);
      return;
    }
  }
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) write_slot(slot_, original_);
}

}  // namespace zv::test
