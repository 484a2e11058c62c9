// Zenvora desktop: program entry.
#include <cstdio>

int main() {
  std::printf("Zenvora %s\n", ZV_VERSION);
  return 0;
}
