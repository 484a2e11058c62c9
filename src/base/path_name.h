// Rules for the last component of a path that both path flavours share: the
// extension of a file name, and the lower-casing used to compare extensions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::path_name {

// The text after the last "." of `file_name`. None when the name holds no
// ".", when that "." is its first character (".profile") or when the name is
// ".."; a name that ends in "." has the empty extension.
std::optional<std::string_view> extension_of(std::string_view file_name);

// `extension` lower-cased for comparison with ASCII extensions: A-Z become
// a-z and U+212A KELVIN SIGN becomes "k", the only characters whose full
// Unicode lower-case mapping is an ASCII letter. Every other byte is kept, so
// the result equals an ASCII extension exactly when the full lower-case
// mapping of the text would.
std::string lower_for_compare(std::string_view extension);

// extension_of(file_name) lower-cased by lower_for_compare; none for an empty
// name or one without an extension.
std::optional<std::string> extension_lower(std::string_view file_name);

}  // namespace zv::path_name
