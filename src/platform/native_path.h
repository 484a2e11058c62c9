// The path rules of the system the program runs on, so that portable code
// can join and compare paths without knowing the target.
#pragma once

#ifdef _WIN32
#include "base/win_path.h"
namespace zv {
namespace native_path = win_path;
}
#else
#include "base/posix_path.h"
namespace zv {
namespace native_path = posix_path;
}
#endif
