// Zenvora desktop: program entry.
#include "app/app_main.h"

int main() { zv::app::app_main(); }
