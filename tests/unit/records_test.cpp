/*
 * Tests the JSON form of the download records and their file: parse_download_records turns bytes
 * into records or rejects the whole file, serialize_download_record and serialize_download_list
 * write the compact object form, and records_file_path, save_records_file and load_records_file
 * keep that text in indirilenler.json inside a given folder. The reader takes each record as an
 * object with path, name, time and optional exists, or as an array of three or four values in that
 * order; other members are checked only for JSON syntax and UTF-8. The file tests each get a fresh
 * temporary folder from the RecordsFile fixture.
 */
#include "downloads/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zv::downloads {

// Prints DownloadRecord values in GoogleTest failure messages; argument-dependent lookup finds it
// in the records' namespace.
inline void PrintTo(const DownloadRecord& r, std::ostream* os) {
  *os << "{" << testing::PrintToString(r.path) << ", " << testing::PrintToString(r.name) << ", "
      << r.time << ", " << r.exists << "}";
}

namespace {

using namespace std::string_literals;
using Records = std::vector<DownloadRecord>;

DownloadRecord rec(std::string path, std::string name, std::uint64_t time, bool exists) {
  return {std::move(path), std::move(name), time, exists};
}

// A file of `count` records, written out by hand, and what it holds.
Records numbered_records(int count) {
  Records out;
  for (int i = 0; i < count; ++i) {
    out.push_back(rec("/d/f" + std::to_string(i), "f" + std::to_string(i),
                      static_cast<std::uint64_t>(i), true));
  }
  return out;
}

// Builds the text numbered_records(count) should read back, e.g. count 2 gives objects for /d/f0
// and /d/f1 with times 0 and 1, one comma between them, inside brackets.
std::string numbered_file(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += "{\"path\":\"/d/f" + std::to_string(i) + "\",\"name\":\"f" + std::to_string(i) +
           "\",\"time\":" + std::to_string(i) + ",\"exists\":true}";
  }
  return out + "]";
}

// One reader case: a description for the trace, the input bytes, and the records expected.
struct ReaderCase {
  const char* what;
  std::string bytes;
  std::optional<Records> expected;  // nothing: the file is rejected
};

// A named nullopt so the rejected rows of the tables read plainly.
const std::optional<Records> kRejected = std::nullopt;

TEST(DownloadRecordsReader, AcceptsAndRejectsFilesByTheFormat) {
  const std::string ok_object = R"({"path":"/d/a","name":"a","time":1,"exists":true})";
  const Records ok_list = {rec("/d/a", "a", 1, true)};
  const ReaderCase cases[] = {
      // Accepted.
      {"empty list", "[]", Records{}},
      {"one record", "[" + ok_object + "]", ok_list},
      {"missing exists reads false", R"([{"path":"/d/a","name":"a","time":1}])",
       Records{rec("/d/a", "a", 1, false)}},
      {"members in any order", R"([{"exists":true,"time":1,"name":"a","path":"/d/a"}])", ok_list},
      {"array form, three values", R"([["/d/a","a",7]])", Records{rec("/d/a", "a", 7, false)}},
      {"array form, four values", R"([["/d/a","a",7,true]])", Records{rec("/d/a", "a", 7, true)}},
      {"both forms mixed", "[" + ok_object + R"(,["/d/b","b",2,false]])",
       Records{rec("/d/a", "a", 1, true), rec("/d/b", "b", 2, false)}},
      {"other member skipped", R"([{"path":"/d/a","name":"a","extra":"x","time":1,"exists":true}])",
       ok_list},
      {"other member repeated",
       R"([{"x":1,"path":"/d/a","x":null,"name":"a","time":1,"x":[1,2],"exists":true}])", ok_list},
      {"nested object under another key, holding the four keys and wrong types",
       R"([{"path":"/d/a","meta":{"path":1,"path":null,"time":-1,"a":[{"exists":"no"},[]]},)"
       R"("name":"a","time":1,"exists":true}])",
       ok_list},
      {"keys differing in case are other keys",
       R"([{"Path":1,"path":"/d/a","NAME":[],"name":"a","time":1,"exists":true}])", ok_list},
      {"keys compared after unescaping",
       R"([{"p\u0061th":"/d/a","name":"a","time":1,"exists":true}])", ok_list},
      {"strings unescaped", R"([["C:\\x\"\u00fc\ud83d\ude00\/","n\t",0]])",
       Records{rec("C:\\x\"\xC3\xBC\xF0\x9F\x98\x80/", "n\t", 0, false)}},
      {"largest time", R"([["/d/a","a",18446744073709551615]])",
       Records{rec("/d/a", "a", std::numeric_limits<std::uint64_t>::max(), false)}},
      {"same path twice, both kept", R"([["/d/a","a",2],["/d/a","a",1]])",
       Records{rec("/d/a", "a", 2, false), rec("/d/a", "a", 1, false)}},
      {"white space around and between tokens",
       " \t\r\n[ {\n\"path\" :\t\"/d/a\" ,\r\n\"name\":\"a\" , \"time\" : 1 ,\"exists\" : true } "
       "\n]\r\n ",
       ok_list},
      {"150 records, all kept in order", numbered_file(150), numbered_records(150)},

      // Rejected: the file as a whole.
      {"empty file", "", kRejected},
      {"only white space", " \n", kRejected},
      {"byte-order mark", "\xEF\xBB\xBF[]", kRejected},
      {"object at the top", "{}", kRejected},
      {"null at the top", "null", kRejected},
      {"string at the top", R"("[]")", kRejected},
      {"trailing garbage", "[]x", kRejected},
      {"second value", "[] []", kRejected},
      {"extra closing bracket", "[]]", kRejected},
      {"trailing NUL", "[]\0"s, kRejected},
      {"garbage after a NUL", "[]\0garbage"s, kRejected},
      {"NUL inside a string", "[[\"a\0\",\"a\",1]]"s, kRejected},
      {"unterminated", "[" + ok_object, kRejected},
      {"trailing comma", "[" + ok_object + ",]", kRejected},
      {"comment", "[/**/]", kRejected},
      {"form feed is no JSON white space", "\f[]", kRejected},
      {"non-breaking space", "\xC2\xA0[]", kRejected},
      {"invalid UTF-8 in a string", "[[\"/d/\xFF\",\"a\",1]]", kRejected},
      {"overlong UTF-8 in a skipped member", "[{\"x\":\"\xC0\xAF\"," + ok_object.substr(1) + "]",
       kRejected},
      {"encoded surrogate in a string", "[[\"\xED\xA0\x80\",\"a\",1]]", kRejected},
      {"escaped lone surrogate", R"([["\ud800","a",1]])", kRejected},
      {"raw control character in a string", "[[\"a\tb\",\"a\",1]]", kRejected},

      // Rejected: elements.
      {"null element", "[null]", kRejected},
      {"number element", "[1]", kRejected},
      {"string element", R"(["/d/a"])", kRejected},
      {"one good record, then a bad one", "[" + ok_object + ",true]", kRejected},

      // Rejected: time.
      {"time 1.0", R"([{"path":"/d/a","name":"a","time":1.0}])", kRejected},
      {"time -1", R"([{"path":"/d/a","name":"a","time":-1}])", kRejected},
      {"time -0", R"([{"path":"/d/a","name":"a","time":-0}])", kRejected},
      {"time 1e3", R"([{"path":"/d/a","name":"a","time":1e3}])", kRejected},
      {"time 1E0", R"([["/d/a","a",1E0]])", kRejected},
      {"time as a string", R"([{"path":"/d/a","name":"a","time":"1"}])", kRejected},
      {"time above 64 bits", R"([{"path":"/d/a","name":"a","time":18446744073709551616}])",
       kRejected},
      {"time with a leading zero", R"([["/d/a","a",01]])", kRejected},
      {"time null", R"([["/d/a","a",null]])", kRejected},

      // Rejected: the object form.
      {"path twice", R"([{"path":"/d/a","path":"/d/a","name":"a","time":1}])", kRejected},
      {"path twice, once escaped", R"([{"path":"/d/a","pat\u0068":"/d/b","name":"a","time":1}])",
       kRejected},
      {"name twice", R"([{"path":"/d/a","name":"a","name":"a","time":1}])", kRejected},
      {"time twice", R"([{"path":"/d/a","name":"a","time":1,"time":1}])", kRejected},
      {"exists twice", R"([{"path":"/d/a","name":"a","time":1,"exists":true,"exists":true}])",
       kRejected},
      {"path missing", R"([{"name":"a","time":1}])", kRejected},
      {"name missing", R"([{"path":"/d/a","time":1}])", kRejected},
      {"time missing", R"([{"path":"/d/a","name":"a"}])", kRejected},
      {"empty object", "[{}]", kRejected},
      {"path null", R"([{"path":null,"name":"a","time":1}])", kRejected},
      {"name a number", R"([{"path":"/d/a","name":1,"time":1}])", kRejected},
      {"path an object", R"([{"path":{},"name":"a","time":1}])", kRejected},
      {"exists null", R"([{"path":"/d/a","name":"a","time":1,"exists":null}])", kRejected},
      {"exists a string", R"([{"path":"/d/a","name":"a","time":1,"exists":"true"}])", kRejected},
      {"exists a number", R"([{"path":"/d/a","name":"a","time":1,"exists":1}])", kRejected},

      // Rejected: the array form.
      {"no values", "[[]]", kRejected},
      {"two values", R"([["/d/a","a"]])", kRejected},
      {"five values", R"([["/d/a","a",1,true,true]])", kRejected},
      {"values out of order", R"([["a",1,"/d/a"]])", kRejected},
      {"exists null in the array form", R"([["/d/a","a",1,null]])", kRejected},
      {"nested array as a value", R"([["/d/a","a",1,[true]]])", kRejected},
      {"nested list of records", R"([[["/d/a","a",1]]])", kRejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_download_records(c.bytes), c.expected);
  }
}

// A number under `time` must be a plain 64-bit integer; under any other key
// every number of JSON's grammar is taken, whatever its size.
TEST(DownloadRecordsReader, NumbersUnderTimeAndUnderOtherKeys) {
  // as_time says whether the number is taken as a record's time; skipped says whether the same
  // number under another key leaves the record readable with time 4.
  struct Case {
    const char* number;
    bool as_time;
    bool skipped;
  } cases[] = {
      {"0", true, true},
      {"18446744073709551615", true, true},
      {"18446744073709551616", false, true},
      {"123456789012345678901234567890123456789012345678901234567890", false, true},
      {"-0", false, true},
      {"-1", false, true},
      {"1.0", false, true},
      {"1e3", false, true},
      {"1e999", false, true},
      {"-1e999", false, true},
      {"1E-999", false, true},
      {"0.5e+10", false, true},
      {"0 0", false, false},
      {"01", false, false},
      {"1.", false, false},
      {".5", false, false},
      {"+1", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"-", false, false},
      {"--1", false, false},
      {"0x10", false, false},
      {"NaN", false, false},
      {"Infinity", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The number is the record's last value, so trailing text such as the second 0 in "0 0" meets
    // the closing brace and rejects.
    const auto as_time = parse_download_records(
        std::string(R"([{"path":"/d/a","name":"a","time":)") + c.number + "}]");
    EXPECT_EQ(as_time.has_value(), c.as_time);
    // Under key n, before a valid time, only the skipping of unknown members judges the number.
    const auto skipped = parse_download_records(std::string(R"([{"path":"/d/a","name":"a","n":)") +
                                                c.number + R"(,"time":4}])");
    EXPECT_EQ(skipped, c.skipped ? std::optional(Records{rec("/d/a", "a", 4, false)}) : kRejected);
  }
}

// A value under another key is checked for JSON syntax only: values that no
// text or number can hold leave the records beside them readable, while the
// four fields keep their types and text that is no JSON still breaks the file.
TEST(DownloadRecordsReader, SkippedMembersMayHoldAnyValidJson) {
  const std::string a = R"({"path":"/d/a","name":"a","time":1,"exists":true})";
  const std::string b = R"(["/d/b","b",2])";
  const Records both = {rec("/d/a", "a", 1, true), rec("/d/b", "b", 2, false)};
  // Each value stands under a key of its own in a record between two good ones.
  const auto file = [&](std::string_view value) {
    return "[" + a + R"(,{"path":"/d/c","x":)" + std::string(value) + R"(,"name":"c","time":3},)" +
           b + "]";
  };
  // The result when the middle record's extra value is skipped: a, then c with exists false, then
  // b.
  const Records three = {both[0], rec("/d/c", "c", 3, false), both[1]};
  // kept says whether the file reads as three or is rejected whole: lone or reversed surrogate
  // escapes and 1e999 pass the syntax check, while bad escapes, broken brackets, an empty value or
  // bytes that are no UTF-8 fail.
  struct Case {
    const char* value;
    bool kept;
  } cases[] = {
      {R"("\ud800")", true},
      {R"("\udc00")", true},
      {R"("\uDBFF\uDBFF")", true},
      {R"("\udc00\ud800")", true},
      {R"("\ud800x\udfff")", true},
      {R"("\ud800\n")", true},
      {R"("\ud83d\ude00")", true},
      {"1e999", true},
      {"-1e999", true},
      {R"(["\ud800",{"\udc00":1e999,"path":"\ud800"},[[]],{}])", true},
      {R"({"a":{"b":[true,false,null,"\u0000"]}})", true},
      {"null", true},
      {R"("")", true},
      {"[]", true},
      {"{}", true},
      // Syntax still counts.
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {R"("\ud800\u12")", false},
      {R"("unterminated)", false},
      {R"('single')", false},
      {"tru", false},
      {"nul", false},
      {"True", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"[,1]", false},
      {R"({"a"})", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {"{1:2}", false},
      {"[}", false},
      {"[1}", false},
      {R"({"a":1])", false},
      {R"([{"a":[1}]])", false},
      {"{]", false},
      {"[[]", false},
      {"", false},
      {"\"\xED\xA0\x80\"", false},  // a surrogate written as UTF-8 is no UTF-8
      {"\"\xF4\x90\x80\x80\"", false},
      {"\"a\x7f\xC3\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_download_records(file(c.value)), c.kept ? std::optional(three) : kRejected);
  }

  // Under a key that is itself no text, any value is skipped too.
  EXPECT_EQ(parse_download_records("[" + a +
                                   R"(,{"\ud800":"\udc00","pat\ud800h":1e999,)"
                                   R"("path":"/d/c","name":"c","time":3},)" +
                                   b + "]"),
            three);
  // Nesting deeper than any call stack would hold.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // 200,000 brackets opened and closed are skipped like any value; dropping one opening bracket
  // leaves a closing one unmatched, so the file is rejected.
  EXPECT_EQ(parse_download_records(file(deep)), three);
  EXPECT_EQ(parse_download_records(file(deep.substr(1))), kRejected);

  // The four fields keep their rules beside such values.
  const std::string kept_rules[] = {
      R"([{"x":"\ud800","path":"\ud800","name":"a","time":1}])",
      R"([{"x":"\ud800","path":"/d/a","name":"\udc00","time":1}])",
      R"([["/d/a","\ud800",1]])",
      R"([{"x":1e999,"path":"/d/a","name":"a","time":1e999}])",
      R"([{"x":"\ud800","path":"/d/a","x":1e999,"path":"/d/a","name":"a","time":1}])",
      R"([{"x":"\ud800","name":"a","time":1}])",
  };
  // A lone surrogate as path or name, 1e999 as time, a second path beside skipped values, or no
  // path at all still rejects.
  for (const std::string& bytes : kept_rules)
    EXPECT_EQ(parse_download_records(bytes), kRejected) << bytes;
}

// The record is appended after what out already holds, keys in the order path, name, time, exists
// with no spaces, and the uint64 maximum is written in full digits.
TEST(DownloadRecordsWriter, WritesTheCompactObjectForm) {
  std::string out = "prefix:";
  serialize_download_record(rec("/d/a.txt", "a.txt", 0, false), out);
  EXPECT_EQ(out, R"(prefix:{"path":"/d/a.txt","name":"a.txt","time":0,"exists":false})");

  out.clear();
  serialize_download_record(rec("p", "n", 18446744073709551615u, true), out);
  EXPECT_EQ(out, R"({"path":"p","name":"n","time":18446744073709551615,"exists":true})");
}

TEST(DownloadRecordsWriter, EscapesOnlyWhatJsonRequires) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\a", R"("C:\\Users\\a")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {std::string("a\x01"
                   "b\x1f",
                   4),
       R"("a\u0001b\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\xC3\xBC", "\"\xC3\xBC\""},
      {"/d/x", R"("/d/x")"},
      {"\x7F", "\"\x7F\""},
  };
  for (const auto& [path, written] : cases) {
    std::string out;
    serialize_download_record(rec(path, "n", 1, true), out);
    EXPECT_EQ(out, "{\"path\":" + written + ",\"name\":\"n\",\"time\":1,\"exists\":true}");
  }
}

// An empty list writes as []; a list with every control byte, the uint64 maximum and a repeated
// path must parse back to the same four records.
TEST(DownloadRecordsWriter, ListFormAndRoundTrip) {
  EXPECT_EQ(serialize_download_list({}), "[]");

  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  const Records list = {
      rec("/d/\xC3\xBC \"q\" \\ /\x7F", "\xC3\xBC \"q\" \\ /\x7F", 1700000000123, true),
      rec(every_control, "", 0, false),
      rec("\xF0\x9F\x98\x80", "\xEF\xBF\xBD", std::numeric_limits<std::uint64_t>::max(), true),
      rec("/d/\xC3\xBC \"q\" \\ /\x7F", "again", 5, false),
  };
  const std::string text = serialize_download_list(list);
  std::string first, second;
  serialize_download_record(list[0], first);
  serialize_download_record(list[1], second);
  // The list must open with the single-record writer's exact output joined by commas, so both
  // writers share one format.
  EXPECT_TRUE(text.starts_with("[" + first + "," + second + ","));
  EXPECT_TRUE(text.ends_with("}]"));
  EXPECT_EQ(parse_download_records(text), list);
}

// A fresh folder for the records of one test, removed afterwards.
class RecordsFile : public testing::Test {
 protected:
  // The steady-clock count gives each test a folder of its own under the system temporary
  // directory.
  RecordsFile() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = std::filesystem::temp_directory_path() / ("zv-records-" + std::to_string(stamp));
    std::filesystem::create_directories(root_);
  }
  // The error code keeps a failed cleanup from throwing out of the destructor.
  ~RecordsFile() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Gives a path as UTF-8 bytes, the form the records functions take for folders and files.
  static std::string text(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes raw bytes, NULs included, over any file already there.
  static void write(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::ssize(bytes));
  }
  std::vector<std::string> entries(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(text(e.path().filename()));
    }
    return names;
  }

  std::filesystem::path root_;
};

// Loading from a folder that does not exist gives nullopt, and neither call creates the folder.
TEST_F(RecordsFile, MissingFileLoadsNothingAndCreatesNothing) {
  const auto folder = root_ / "com.example.app";
  EXPECT_EQ(load_records_file(records_file_path(text(folder))), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The save creates missing parent folders, writes the list form with no white space, and leaves
// only indirilenler.json behind; records_file_path must name that file inside the folder.
TEST_F(RecordsFile, SaveCreatesTheFolderAndWritesExactlyTheListForm) {
  const auto folder = root_ / "roaming" / "com.example.app";
  const std::string file = records_file_path(text(folder));
  EXPECT_EQ(std::filesystem::path(std::u8string(file.begin(), file.end())),
            folder / "indirilenler.json");

  ASSERT_TRUE(save_records_file(text(folder), {}).has_value());
  EXPECT_EQ(read(folder / "indirilenler.json"), "[]");
  EXPECT_EQ(load_records_file(file), Records{});

  const Records list = {rec("/d/\xC3\xBC\\\"", "\xC3\xBC\\\"", 7, true),
                        rec("/d/b", "b", 0, false)};
  ASSERT_TRUE(save_records_file(text(folder), list).has_value());
  EXPECT_EQ(read(folder / "indirilenler.json"),
            R"([{"path":"/d/)"
            "\xC3\xBC"
            R"(\\\"","name":")"
            "\xC3\xBC"
            R"(\\\"","time":7,)"
            R"("exists":true},)"
            R"({"path":"/d/b","name":"b","time":0,"exists":false}])");
  EXPECT_EQ(load_records_file(file), list);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"indirilenler.json"});
}

// A file the reader rejects, here for a repeated path, loads as nullopt but stays untouched until
// the next save overwrites it.
TEST_F(RecordsFile, RejectedFileStaysUntilTheNextSave) {
  const std::string folder = text(root_);
  const auto file = root_ / "indirilenler.json";
  const std::string bad = R"([{"path":"/d/a","path":"/d/a","name":"a","time":1}])";
  write(file, bad);
  EXPECT_EQ(load_records_file(records_file_path(folder)), std::nullopt);
  EXPECT_EQ(read(file), bad);

  ASSERT_TRUE(save_records_file(folder, {rec("/d/a", "a", 1, true)}).has_value());
  EXPECT_EQ(load_records_file(records_file_path(folder)), (Records{rec("/d/a", "a", 1, true)}));
}

TEST_F(RecordsFile, RecordOfBytesThatAreNotUtf8KeepsTheFileReadable) {
  // A path taken from a file name that is not UTF-8 is stored as text, so
  // the next start still reads it and every other record.
  const std::string folder = text(root_);
  // Each byte that is not part of valid UTF-8, like 0xC7 before "a" or the pair 0xFD 0xFE, reads
  // back as one U+FFFD, written EF BF BD; the valid records beside it come back unchanged.
  const Records list = {rec("/d/\xC7"
                            "al\xFD\xFEma-\xE9/r.pdf",
                            "r\xE9.pdf", 3, true),
                        rec("/d/\xC3\xBC", "\xC3\xBC", 2, true), rec("/d/b", "b", 1, false)};
  ASSERT_TRUE(save_records_file(folder, list).has_value());
  const Records expected = {rec("/d/\xEF\xBF\xBD"
                                "al\xEF\xBF\xBD\xEF\xBF\xBDma-\xEF\xBF\xBD/r.pdf",
                                "r\xEF\xBF\xBD.pdf", 3, true),
                            list[1], list[2]};
  EXPECT_EQ(load_records_file(records_file_path(folder)), expected);
  std::string first;
  serialize_download_record(list[0], first);
  // The file opens with the single-record writer's output for the raw record, so that writer
  // itself makes the bad bytes readable.
  EXPECT_TRUE(read(root_ / "indirilenler.json").starts_with("[" + first + ","));
}

// A plain file where a folder must go makes folder creation fail; the save returns no value, and
// the file keeps its content.
TEST_F(RecordsFile, SaveFailsWhenTheFolderCannotBeMade) {
  write(root_ / "plain-file", "x");
  const std::string folder = text(root_ / "plain-file" / "app");
  EXPECT_FALSE(save_records_file(folder, {}).has_value());
  EXPECT_EQ(read(root_ / "plain-file"), "x");
}

}  // namespace
}  // namespace zv::downloads
