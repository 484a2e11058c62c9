// Holds a file open the way indexers, scanners and backup tools do: reading
// and writing shared with others, deletion not. Usage:
//   zv_file_holder FILE READY_FILE
// Opens FILE, then creates READY_FILE and waits until it is killed (at most
// two minutes). Exit code 2 when FILE cannot be opened.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 1;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 3;
  CloseHandle(ready);
  Sleep(120000);
  CloseHandle(held);
  return 0;
}
