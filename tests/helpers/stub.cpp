// A stand-in for the programs Zenvora starts (explorer.exe, rundll32.exe,
// curl.exe, a browser). It appends how it was started to the file named by
// ZV_STUB_LOG: on windows the raw command line, then one argument a line.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* log = std::getenv("ZV_STUB_LOG");
  if (log != nullptr) {
    if (FILE* f = std::fopen(log, "ab")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
    }
  }
  const char* code = std::getenv("ZV_STUB_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
