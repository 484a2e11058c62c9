// Replacing one function that the running program imports from a system DLL
// with a test's own, for the life of the object: the import table entry of
// the program's own module is rewritten, so every call that the program's
// code makes through it (all of them, as the linker routes imports) reaches
// the replacement. The system's own callers are not affected.
#pragma once

#include <windows.h>

namespace zv::test {

class ImportHook {
 public:
  // dll is compared without case ("user32.dll"); function by its exact name.
  ImportHook(const char* dll, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // Whether the import was found and replaced.
  bool active() const { return slot_ != nullptr; }
  // The system's function, for the replacement to call on.
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace zv::test
