// libFuzzer target for the records file reader. Holds: a list that is read
// and written again reads back as the same list, and what is written is a
// fixed point (written again, it is the same bytes); whatever is refused is
// refused whole, so a refused file never yields records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "downloads/records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::downloads;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto records = parse_download_records(bytes);
  if (!records) return 0;

  const std::string written = serialize_download_list(*records);
  check(zv::is_valid_utf8(written));
  auto again = parse_download_records(written);
  check(again.has_value());
  check(*again == *records);
  check(serialize_download_list(*again) == written);
  return 0;
}
