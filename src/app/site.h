// The site address the main window shows and the updates and sign-in build
// on: ZV_DESKTOP_URL as it stands when it is set and valid Unicode, else the
// built-in address. Read anew on every call; any thread.
#pragma once

#include <string>

namespace zv::app {

std::string site_url();

}  // namespace zv::app
