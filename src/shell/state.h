// Managed state: one object per type, owned by the shell for the life of the
// process and looked up by type. A type may name itself for messages with
// `static constexpr std::string_view kTypeName`; otherwise its compiler name
// is used.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <typeinfo>

namespace zv::shell {

namespace detail {
std::string demangled_name(const std::type_info& type);
[[noreturn]] void state_missing(std::string_view type_name);
}  // namespace detail

template <class T>
std::string state_type_name() {
  if constexpr (requires {
                  { T::kTypeName } -> std::convertible_to<std::string_view>;
                }) {
    return std::string(std::string_view(T::kTypeName));
  } else {
    return detail::demangled_name(typeid(T));
  }
}

}  // namespace zv::shell
