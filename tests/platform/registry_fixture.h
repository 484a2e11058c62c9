// Shared pieces of the registry and context-menu tests: a registry of the
// test's own, a picture of a key tree, and the tree the menu should leave.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace zv::test {

// Host: the store lives in a scratch folder for the fixture's lifetime.
// Windows: the keys the tests write are removed before and after.
class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct TreeValue {
  std::uint32_t type = 0;
  std::string data;  // raw bytes
  bool operator==(const TreeValue&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TreeValue& value);

// Key path below the tree's top (its subkeys joined with "\") -> its values
// by name. Every key is listed, also one without values.
using RegistryTree = std::map<std::string, std::map<std::string, TreeValue>>;

// REG_SZ data: UTF-16LE with the terminating NUL.
TreeValue sz(std::string_view utf8);

inline constexpr std::string_view kAssociations = "Software\\Classes\\SystemFileAssociations";

// The current user's tree below `path`, read through zv::platform's registry.
// Empty when the key is missing.
RegistryTree read_tree(std::string_view path);

// What a registration from `executable` leaves below kAssociations.
RegistryTree expected_menu_tree(std::string_view executable);

}  // namespace zv::test
