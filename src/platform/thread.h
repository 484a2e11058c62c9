// A thread with a stack of a given size, run to its end: the start-up work
// that needs more stack than the main thread can promise.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace zv::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for
// its end. Error: the system's text when the thread cannot be started.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace zv::platform
