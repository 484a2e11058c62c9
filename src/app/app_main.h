// Program entry: the two command-line modes, then the ordinary start that
// assembles the shell and runs its event loop.
#pragma once

namespace zv::app {

[[noreturn]] void app_main();

}  // namespace zv::app
