#include "downloads/records.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_writer.h"
#include "platform/files.h"
#include "platform/native_path.h"

namespace zv::downloads {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Field positions, also the order of the array form.
enum Field : int { kPath = 0, kName = 1, kTime = 2, kExists = 3, kFieldCount = 4, kOther = -1 };

int field_of_key(std::string_view key) {
  if (key == "path") return kPath;
  if (key == "name") return kName;
  if (key == "time") return kTime;
  if (key == "exists") return kExists;
  return kOther;
}

// Builds the list from the parser's events and refuses (returns false, which
// stops the parse) at the first event that breaks the format. The parser
// hands out numbers by kind: number_unsigned only for a plain non-negative
// integer that fits 64 bits; a sign ("-0" too) gives number_integer, a
// fraction, an exponent or a larger integer number_float.
class RecordsReader {
 public:
  using json = nlohmann::json;

  std::vector<DownloadRecord> take() { return std::move(records_); }
  bool finished() const { return where_ == Where::kDone; }

  bool null() { return scalar(Kind::kOther); }
  bool boolean(bool value) {
    bool_ = value;
    return scalar(Kind::kBool);
  }
  bool number_integer(json::number_integer_t) { return scalar(Kind::kOther); }
  bool number_unsigned(json::number_unsigned_t value) {
    uint_ = value;
    return scalar(Kind::kUnsigned);
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Kind::kOther); }
  bool string(json::string_t& value) {
    string_ = &value;
    return scalar(Kind::kString);
  }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (skip_open()) return true;
    if (where_ != Where::kList) return false;  // only a record may be an object
    begin_record(Where::kObject);
    return true;
  }

  bool key(json::string_t& key) {
    if (skip_depth_ > 0) return true;
    if (where_ != Where::kObject) return false;
    int field = field_of_key(key);
    if (field == kOther) {
      skip_next_ = true;
      return true;
    }
    if (seen_ & (1u << field)) return false;
    seen_ |= 1u << field;
    field_ = field;
    return true;
  }

  bool end_object() {
    if (skip_close()) return true;
    if (where_ != Where::kObject) return false;
    constexpr unsigned kRequired = (1u << kPath) | (1u << kName) | (1u << kTime);
    if ((seen_ & kRequired) != kRequired) return false;
    return end_record();
  }

  bool start_array(std::size_t) {
    if (skip_open()) return true;
    if (where_ == Where::kTop) {
      where_ = Where::kList;
      return true;
    }
    if (where_ != Where::kList) return false;
    begin_record(Where::kArray);
    return true;
  }

  bool end_array() {
    if (skip_close()) return true;
    if (where_ == Where::kList) {
      where_ = Where::kDone;
      return true;
    }
    if (where_ == Where::kArray && (field_ == kExists || field_ == kFieldCount)) {
      return end_record();
    }
    return false;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Where { kTop, kList, kObject, kArray, kDone };
  enum class Kind { kString, kUnsigned, kBool, kOther };

  void begin_record(Where form) {
    where_ = form;
    record_ = DownloadRecord{};
    seen_ = 0;
    field_ = form == Where::kArray ? kPath : kOther;
  }

  bool end_record() {
    records_.push_back(std::move(record_));
    where_ = Where::kList;
    return true;
  }

  // A value under an unknown key is passed over whole, nested or not.
  bool skip_open() {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (skip_next_) {
      skip_next_ = false;
      skip_depth_ = 1;
      return true;
    }
    return false;
  }
  bool skip_close() {
    if (skip_depth_ == 0) return false;
    --skip_depth_;
    return true;
  }
  bool scalar(Kind kind) {
    if (skip_depth_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    if (where_ != Where::kObject && where_ != Where::kArray) return false;
    if (field_ < 0 || field_ >= kFieldCount) return false;
    if (!store(field_, kind)) return false;
    // In the object form the next key names the field; in the array form the
    // position does.
    field_ = where_ == Where::kArray ? field_ + 1 : kOther;
    return true;
  }

  bool store(int field, Kind kind) {
    switch (field) {
      case kPath:
      case kName:
        if (kind != Kind::kString) return false;
        (field == kPath ? record_.path : record_.name) = std::move(*string_);
        return true;
      case kTime:
        if (kind != Kind::kUnsigned) return false;
        record_.time = uint_;
        return true;
      case kExists:
        if (kind != Kind::kBool) return false;
        record_.exists = bool_;
        return true;
    }
    return false;
  }

  Where where_ = Where::kTop;
  std::vector<DownloadRecord> records_;
  DownloadRecord record_;
  unsigned seen_ = 0;
  int field_ = kOther;
  bool skip_next_ = false;
  std::size_t skip_depth_ = 0;
  // The value of the scalar event being handled.
  json::string_t* string_ = nullptr;
  json::number_unsigned_t uint_ = 0;
  bool bool_ = false;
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
  // The parser passes over a byte-order mark silently and takes a NUL byte for
  // the end of the input; neither may stand anywhere in a valid file.
  if (bytes.starts_with(kUtf8Bom)) return std::nullopt;
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  RecordsReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
  } catch (...) {
    return std::nullopt;  // out of memory
  }
  if (!ok || !reader.finished()) return std::nullopt;
  return reader.take();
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
