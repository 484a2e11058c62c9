#include "platform/file_types.h"

namespace zv::platform {

bool is_dangerous_file_type(std::string_view) { return false; }

}  // namespace zv::platform
