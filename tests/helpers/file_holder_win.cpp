// Holds a file open the way indexers, scanners and backup tools do. Usage:
//   zv_file_holder FILE READY_FILE [HOW]
// HOW is one of
//   no-delete   reads, sharing reading and writing but not deletion (default)
//   all         reads, sharing reading, writing and deletion
//   attributes  asks for the file's attributes only, sharing nothing
// Opens FILE, then creates READY_FILE and waits until it is killed (at most
// two minutes). Exit code 2 when FILE cannot be opened, 4 for an unknown HOW.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 1;
  const wchar_t* how = argc == 4 ? argv[3] : L"no-delete";
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::wcscmp(how, L"all") == 0) {
    share |= FILE_SHARE_DELETE;
  } else if (std::wcscmp(how, L"attributes") == 0) {
    access = FILE_READ_ATTRIBUTES;
    share = 0;
  } else if (std::wcscmp(how, L"no-delete") != 0) {
    return 4;
  }
  HANDLE held =
      CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 3;
  CloseHandle(ready);
  Sleep(120000);
  CloseHandle(held);
  return 0;
}
