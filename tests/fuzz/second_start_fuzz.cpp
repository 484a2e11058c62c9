// libFuzzer target for the single-instance message that a later start sends.
// The first byte picks the message kind (the current one, the older one, or
// another); the rest is the message. Holds: another kind is refused; every
// piece is valid UTF-8 without its separator; the pieces put together again
// give the message as read (invalid UTF-8 as U+FFFD), so a message that is
// valid UTF-8 re-encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "shell/single_instance.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string join(const zv::shell::SecondStart& start, char separator) {
  std::string out = start.working_directory;
  for (const std::string& arg : start.args) {
    out.push_back(separator);
    out += arg;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::shell;
  if (size == 0) return 0;
  const std::uint32_t kinds[] = {kSecondStartMessage, kSecondStartLegacyMessage,
                                 kSecondStartMessage + 1, 0};
  const std::uint32_t kind = kinds[data[0] % 4];
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto start = decode_second_start(kind, message);
  if (kind != kSecondStartMessage && kind != kSecondStartLegacyMessage) {
    check(!start.has_value());
    return 0;
  }
  check(start.has_value());
  const char separator = kind == kSecondStartMessage ? '\0' : '|';
  check(zv::is_valid_utf8(start->working_directory));
  check(start->working_directory.find(separator) == std::string::npos);
  for (const std::string& arg : start->args) {
    check(zv::is_valid_utf8(arg));
    check(arg.find(separator) == std::string::npos);
  }

  if (kind == kSecondStartMessage) {
    const std::string encoded = encode_second_start(start->working_directory, start->args);
    check(encoded == zv::utf8_lossy(message));
    if (zv::is_valid_utf8(message)) check(encoded == message);
    // What was sent once reads back the same.
    auto again = decode_second_start(kind, encoded);
    check(again && again->working_directory == start->working_directory &&
          again->args == start->args);
  } else {
    // The older kind ends at its first NUL.
    check(join(*start, '|') == zv::utf8_lossy(message.substr(0, message.find('\0'))));
  }
  return 0;
}
