// Launches that reach the running program: queued for the page, announced
// with "zv-launch", and a later start that brings the main window forward.
#pragma once

#include <string>
#include <vector>

#include "app/launch.h"
#include "shell/app.h"

namespace zv::app {

// Records the launch's files, queues it and emits "zv-launch" (payload null)
// to every page, on the UI thread (at once when called there); emission
// errors are ignored.
void queue_launch(shell::AppHandle& app, Launch launch);

// The first start's own files: `args` (platform::native_arguments) joined to
// the working folder as the system spells it, queued when they name any.
void queue_first_launch(shell::AppHandle& app, const std::vector<std::string>& args);

// The single-instance callback: a later start's arguments and working
// folder. Looks their files up on the calling thread, queues what they name,
// then restores and focuses the main window (also when nothing was queued);
// both of these happen on the UI thread.
void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace zv::app
