// The system's error text: the system's message for an error code, trailing
// white space removed, then " (os error N)". The platform layer supplies the
// message; this is only the form.
#pragma once

#include <string>
#include <string_view>

namespace zv {

std::string format_os_error(std::string_view message, long long code);

}  // namespace zv
