// What the stub writes about its own start, one text a line (the part that
// differs between the targets).
#pragma once

#include <string>
#include <vector>

namespace zv::test {

// windows: the raw command line, then each argument as CommandLineToArgvW
// splits it; host: each argv element. With `platform_split`, the arguments
// are those of zv::platform::arguments() instead.
std::vector<std::string> stub_record(int argc, char** argv, bool platform_split);

// windows: "own" when the stub is the only process of its console and the
// console has no window (what CREATE_NO_WINDOW gives a console program),
// "shared" otherwise. host: "shared".
std::string stub_console();

}  // namespace zv::test
