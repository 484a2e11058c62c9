#include "downloads/records.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/json_writer.h"
#include "base/utf.h"
#include "platform/files.h"
#include "platform/native_path.h"

namespace zv::downloads {
namespace {

// Field positions, also the order of the array form.
enum Field : int { kPath = 0, kName = 1, kTime = 2, kExists = 3, kFieldCount = 4, kOther = -1 };

constexpr int kFewestArrayValues = 3;  // `exists` may be left out

int field_of_key(std::string_view key) {
  if (key == "path") return kPath;
  if (key == "name") return kName;
  if (key == "time") return kTime;
  if (key == "exists") return kExists;
  return kOther;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the file as JSON text (RFC 8259) in one pass. The four fields of a
// record are read by their types; a value under any other key is checked for
// syntax only, so that whatever valid JSON stands there (an escaped lone
// surrogate, a number beyond any floating-point range) leaves the records
// readable. Nesting is followed without recursion.
class RecordsReader {
 public:
  explicit RecordsReader(std::string_view in) : in_(in) {}

  std::optional<std::vector<DownloadRecord>> read() {
    std::vector<DownloadRecord> records;
    skip_space();
    if (!consume('[')) return std::nullopt;
    skip_space();
    if (!consume(']')) {
      do {
        skip_space();
        DownloadRecord record;
        if (!read_record(record)) return std::nullopt;
        records.push_back(std::move(record));
        skip_space();
      } while (consume(','));
      if (!consume(']')) return std::nullopt;
    }
    skip_space();
    if (pos_ != in_.size()) return std::nullopt;
    return records;
  }

 private:
  bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }
  bool consume(char c) {
    if (!at(c)) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (at(' ') || at('\t') || at('\n') || at('\r')) ++pos_;
  }
  bool consume_word(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool read_record(DownloadRecord& record) {
    if (consume('{')) return read_object_record(record);
    if (consume('[')) return read_array_record(record);
    return false;
  }

  // After "{": members in any order; one of the four keys twice breaks the
  // format, other keys may repeat.
  bool read_object_record(DownloadRecord& record) {
    unsigned seen = 0;
    skip_space();
    if (!consume('}')) {
      do {
        skip_space();
        std::string key;
        bool lone_surrogate = false;
        if (!read_string(&key, lone_surrogate)) return false;
        skip_space();
        if (!consume(':')) return false;
        skip_space();
        const int field = lone_surrogate ? kOther : field_of_key(key);
        if (field == kOther) {
          if (!skip_value()) return false;
        } else {
          if (seen & (1u << field)) return false;
          seen |= 1u << field;
          if (!read_field(field, record)) return false;
        }
        skip_space();
      } while (consume(','));
      if (!consume('}')) return false;
    }
    constexpr unsigned kRequired = (1u << kPath) | (1u << kName) | (1u << kTime);
    return (seen & kRequired) == kRequired;
  }

  // After "[": path, name, time and, optionally, exists.
  bool read_array_record(DownloadRecord& record) {
    int count = 0;
    skip_space();
    if (!consume(']')) {
      do {
        skip_space();
        if (count == kFieldCount || !read_field(count, record)) return false;
        ++count;
        skip_space();
      } while (consume(','));
      if (!consume(']')) return false;
    }
    return count >= kFewestArrayValues;
  }

  bool read_field(int field, DownloadRecord& record) {
    switch (field) {
      case kPath:
      case kName: {
        bool lone_surrogate = false;
        std::string& text = field == kPath ? record.path : record.name;
        return read_string(&text, lone_surrogate) && !lone_surrogate;
      }
      case kTime:
        return read_time(record.time);
      case kExists:
        if (consume_word("true")) return record.exists = true, true;
        if (consume_word("false")) return record.exists = false, true;
        return false;
    }
    return false;
  }

  // A plain integer of 64 bits: no sign, fraction, exponent or leading zero.
  bool read_time(std::uint64_t& time) {
    if (!(pos_ < in_.size() && is_digit(in_[pos_]))) return false;
    if (consume('0')) {
      time = 0;
    } else {
      std::uint64_t value = 0;
      while (pos_ < in_.size() && is_digit(in_[pos_])) {
        const std::uint64_t digit = static_cast<std::uint64_t>(in_[pos_++] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
      }
      time = value;
    }
    return !(pos_ < in_.size() && (is_digit(in_[pos_]) || at('.') || at('e') || at('E')));
  }

  // A string at `pos_`, its escapes decoded into `out` when that is given.
  // `lone_surrogate` tells of an escaped surrogate without its partner, which
  // JSON's grammar allows but no text holds.
  bool read_string(std::string* out, bool& lone_surrogate) {
    if (!consume('"')) return false;
    for (;;) {
      if (pos_ >= in_.size()) return false;
      const char c = in_[pos_];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        std::size_t run = pos_;
        while (run < in_.size() && in_[run] != '"' && in_[run] != '\\' &&
               static_cast<unsigned char>(in_[run]) >= 0x20) {
          ++run;
        }
        const std::string_view raw = in_.substr(pos_, run - pos_);
        if (!is_valid_utf8(raw)) return false;
        if (out != nullptr) out->append(raw);
        pos_ = run;
        continue;
      }
      ++pos_;
      if (pos_ >= in_.size()) return false;
      const char e = in_[pos_++];
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return false;
          char32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF) {
            const std::size_t after = pos_;
            std::optional<char32_t> low;
            if (consume('\\') && consume('u')) low = read_hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              pos_ = after;  // whatever follows is read on its own
              lone_surrogate = true;
              continue;
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            lone_surrogate = true;
            continue;
          }
          if (out != nullptr) append_code_point(*out, code);
          continue;
        }
        default:
          return false;
      }
      if (out != nullptr) out->push_back(plain);
    }
    ++pos_;
    return true;
  }

  std::optional<char32_t> read_hex4() {
    if (in_.size() - pos_ < 4) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(in_[pos_ + i]);
      if (v < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(v);
    }
    pos_ += 4;
    return unit;
  }

  // The grammar of a number, whatever its size.
  bool skip_number() {
    consume('-');
    if (!consume('0')) {
      if (!(pos_ < in_.size() && in_[pos_] >= '1' && in_[pos_] <= '9')) return false;
      skip_digits();
    }
    if (consume('.') && !skip_digits()) return false;
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!skip_digits()) return false;
    }
    return true;
  }
  bool skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool skip_scalar() {
    if (at('"')) {
      bool lone_surrogate = false;
      return read_string(nullptr, lone_surrogate);
    }
    if (at('-') || (pos_ < in_.size() && is_digit(in_[pos_]))) return skip_number();
    return consume_word("true") || consume_word("false") || consume_word("null");
  }

  // A key and its colon inside a skipped object.
  bool skip_member_key() {
    skip_space();
    bool lone_surrogate = false;
    if (!read_string(nullptr, lone_surrogate)) return false;
    skip_space();
    return consume(':');
  }

  // One whole value, checked for syntax only; the closing brackets that are
  // still due are kept on a list rather than on the call stack.
  bool skip_value() {
    std::string due;
    for (;;) {
      skip_space();
      if (at('{') || at('[')) {
        const char close = in_[pos_++] == '{' ? '}' : ']';
        skip_space();
        if (!consume(close)) {
          due.push_back(close);
          if (close == '}' && !skip_member_key()) return false;
          continue;
        }
      } else if (!skip_scalar()) {
        return false;
      }
      // A value is complete: close what ends here, then go on with the next
      // element or member of the container that is open, if any.
      for (;;) {
        if (due.empty()) return true;
        skip_space();
        if (consume(',')) {
          if (due.back() == '}' && !skip_member_key()) return false;
          break;
        }
        if (!consume(due.back())) return false;
        due.pop_back();
      }
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace

void serialize_download_record(const DownloadRecord& record, std::string& out) {
  out.push_back('{');
  json::append_key(out, "path");
  json::append_string(out, record.path);
  out.push_back(',');
  json::append_key(out, "name");
  json::append_string(out, record.name);
  out.push_back(',');
  json::append_key(out, "time");
  json::append_uint(out, record.time);
  out.push_back(',');
  json::append_key(out, "exists");
  json::append_bool(out, record.exists);
  out.push_back('}');
}

std::string serialize_download_list(const std::vector<DownloadRecord>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_download_record(records[i], out);
  }
  out.push_back(']');
  return out;
}

std::optional<std::vector<DownloadRecord>> parse_download_records(std::string_view bytes) {
  try {
    return RecordsReader(bytes).read();
  } catch (...) {
    return std::nullopt;  // out of memory
  }
}

std::string records_file_path(std::string_view data_folder) {
  return native_path::join(data_folder, kRecordsFileName);
}

std::optional<std::vector<DownloadRecord>> load_records_file(std::string_view file) {
  auto bytes = platform::read_file(file);
  if (!bytes) return std::nullopt;
  return parse_download_records(*bytes);
}

std::expected<void, std::string> save_records_file(std::string_view data_folder,
                                                   const std::vector<DownloadRecord>& records) {
  // A failure here shows again in the write below, which needs the folder.
  (void)platform::create_directories(data_folder);
  return platform::write_file_replacing(records_file_path(data_folder),
                                        serialize_download_list(records));
}

}  // namespace zv::downloads
