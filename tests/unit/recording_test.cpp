/*
 * Checks the in-memory side of download recording: turning 100-nanosecond ticks counted from 1601
 * into Unix milliseconds, building a record from a path, inserting into the newest-first list,
 * exact lookup of known paths, and listing copies whose existence is tested again. Each test
 * compares whole DownloadRecord values, so order and all four fields count. The list and lookup
 * tests set a DownloadState's records and lock directly.
 */
#include "downloads/recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloads/records.h"

namespace zv::downloads {

// Lets GoogleTest print a DownloadRecord as {path, name, time, exists} in failure messages;
// argument-dependent lookup finds it because it sits in the record's namespace.
inline void PrintTo(const DownloadRecord& r, std::ostream* os) {
  *os << "{" << testing::PrintToString(r.path) << ", " << testing::PrintToString(r.name) << ", "
      << r.time << ", " << r.exists << "}";
}

namespace {

using Records = std::vector<DownloadRecord>;

// Ticks from 1601 to the Unix epoch; at 10,000 ticks per millisecond, kEpoch + 10000 gives 1 ms
// and kEpoch + 19999 still gives 1.
constexpr std::int64_t kEpoch = 116444736000000000;

// Paths prefix0, prefix1, …, names f0, f1, …, and times falling from 1000 so the list reads newest
// first; exists is true only at even indexes, e.g. numbered(3) gives times 1000, 999, 998 and
// exists true, false, true.
Records numbered(int count, const std::string& prefix = "/d/f") {
  Records out;
  for (int i = 0; i < count; ++i) {
    out.push_back({prefix + std::to_string(i), "f" + std::to_string(i),
                   static_cast<std::uint64_t>(1000 - i), i % 2 == 0});
  }
  return out;
}

// Ticks at or before the epoch, negatives and the minimum included, give 0; later ticks truncate
// to whole milliseconds, and the int64 maximum must not overflow.
TEST(DownloadRecording, FiletimeToUnixMilliseconds) {
  const std::pair<std::int64_t, std::uint64_t> cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 0},
      {-1, 0},
      {0, 0},              // 1601
      {kEpoch - 1, 0},     // just before 1970
      {kEpoch, 0},         // exactly 1970-01-01 00:00 UTC
      {kEpoch + 9999, 0},  // under a millisecond
      {kEpoch + 10000, 1},
      {kEpoch + 19999, 1},  // sub-millisecond ticks dropped
      {kEpoch + 10000000, 1000},
      // 2024-01-01 00:00:00 UTC, then 123.4567 ms later.
      {133485408000000000, 1704067200000},
      {133485408000000000 + 1234567, 1704067200123},
      {std::numeric_limits<std::int64_t>::max(),
       (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - kEpoch) / 10000},
  };
  for (const auto& [ticks, ms] : cases) EXPECT_EQ(filetime_to_unix_ms(ticks), ms) << ticks;
}

// The record keeps the path as given and sets exists to true in each case; a trailing separator
// yields the folder's name, while "..", the root and an empty path give an empty name.
TEST(DownloadRecording, NewRecordTakesTheWholePathAndItsLastComponent) {
  // Paths whose last component is the same under both targets' rules.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Downloads/report.pdf", "report.pdf"},
      {"/home/u/Downloads/r\xEF\xBF\xBDport.pdf", "r\xEF\xBF\xBDport.pdf"},
      {"/home/u/Downloads/archive.tar.gz", "archive.tar.gz"},
      {"/home/u/Downloads/", "Downloads"},
      {"/home/u/Downloads/..", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) {
    const DownloadRecord r = make_download_record(path, 42);
    EXPECT_EQ(r, (DownloadRecord{path, name, 42, true})) << path;
  }
}

// The added record goes first, every older record with the same byte-identical path goes, and the
// list is cut to a hundred from the front, so 150 loaded plus one keeps the file's first 99, not
// the newest by time.
TEST(DownloadRecording, InsertPutsTheRecordFirstOncePerPathAndKeepsAHundred) {
  struct Case {
    const char* what;
    Records before;
    DownloadRecord added;
    Records after;
  };
  const DownloadRecord fresh{"/d/new", "new", 5000, true};
  auto with_front = [](DownloadRecord front, Records rest) {
    rest.insert(rest.begin(), std::move(front));
    return rest;
  };
  auto without = [](Records list, std::size_t index) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return list;
  };
  auto first = [](Records list, std::size_t count) {
    list.resize(count);
    return list;
  };
  // Same path as numbered(100)[50], so that entry must leave rather than appear twice.
  const DownloadRecord again{"/d/f50", "f50", 6000, true};
  const Case cases[] = {
      {"empty list", {}, fresh, {fresh}},
      {"a hundred and one more: the oldest goes", numbered(100), fresh,
       with_front(fresh, first(numbered(100), 99))},
      {"a hundred and fifty loaded, then one more: the file's first 99 stay", numbered(150), fresh,
       with_front(fresh, first(numbered(150), 99))},
      {"path already at position 50 moves to the front", numbered(100), again,
       with_front(again, without(numbered(100), 50))},
      {"repeated paths from a file all go",
       {{"/d/x", "x", 1, false}, {"/d/y", "y", 2, true}, {"/d/x", "x", 3, true}},
       {"/d/x", "x", 9, true},
       {{"/d/x", "x", 9, true}, {"/d/y", "y", 2, true}}},
      {"paths differing in case, separator or trailing space are other paths",
       {{"/d/A", "A", 1, true}, {"/d\\a", "d\\a", 1, true}, {"/d/a ", "a ", 1, true}},
       {"/d/a", "a", 2, true},
       {{"/d/a", "a", 2, true},
        {"/d/A", "A", 1, true},
        {"/d\\a", "d\\a", 1, true},
        {"/d/a ", "a ", 1, true}}},
  };
  for (const auto& c : cases) {
    Records list = c.before;
    insert_download_record(list, c.added);
    EXPECT_EQ(list, c.after) << c.what;
  }
}

// The second a.zip replaces the first and moves ahead of b.zip, though b.zip was added later.
TEST(DownloadRecording, SamePathTwiceLeavesOneRecordWithTheLaterTime) {
  Records list;
  insert_download_record(list, make_download_record("/d/a.zip", 100));
  insert_download_record(list, make_download_record("/d/b.zip", 200));
  insert_download_record(list, make_download_record("/d/a.zip", 300));
  EXPECT_EQ(list, (Records{{"/d/a.zip", "a.zip", 300, true}, {"/d/b.zip", "b.zip", 200, true}}));
}

// Stored paths match only byte for byte: no case folding, separator change, trimming, long-path
// prefix removal or prefix match; an empty state knows no path.
TEST(DownloadRecording, KnownDownloadMatchesBytesExactly) {
  DownloadState state;
  EXPECT_FALSE(is_known_download(state, ""));
  state.records = {{"C:\\Users\\u\\Downloads\\a.txt", "a.txt", 1, true},
                   {"/home/u/Downloads/b.txt", "b.txt", 1, true}};
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Users\\u\\Downloads\\a.txt", true},
      {"/home/u/Downloads/b.txt", true},
      {"c:\\users\\u\\downloads\\a.txt", false},
      {"C:/Users/u/Downloads/a.txt", false},
      {"C:\\Users\\u\\Downloads\\a.txt ", false},
      {"\\\\?\\C:\\Users\\u\\Downloads\\a.txt", false},
      {"/home/u/Downloads/b.txt/", false},
      {"/home/u/Downloads/b.tx", false},
      {"", false},
  };
  for (const auto& [path, known] : cases) EXPECT_EQ(is_known_download(state, path), known) << path;
  // A path with a NUL inside is compared by length, not as a C string.
  EXPECT_FALSE(is_known_download(state, std::string_view("/home/u/Downloads/b.txt\0x", 25)));
}

// Copies come back in stored order with exists replaced by the callback's answer, asked once per
// record even for a repeated path, while the stored flags stay as they were.
TEST(DownloadRecording, ListCopiesTestExistenceAnewOutsideTheLock) {
  DownloadState state;
  state.records = {
      {"/d/gone", "gone", 3, true}, {"/d/here", "here", 2, false}, {"/d/gone", "gone", 1, true}};
  const Records stored = state.records;
  std::vector<std::string> asked;
  bool lock_free = true;
  // A second thread tries the lock during each call; if try_lock fails, the lock was held while
  // the disk was asked, and lock_free turns false.
  auto exists = [&](std::string_view path) {
    asked.emplace_back(path);
    // Another thread must be able to take the lock while the disk is asked.
    std::thread probe([&] {
      if (state.lock.try_lock()) {
        state.lock.unlock();
      } else {
        lock_free = false;
      }
    });
    // Joined before returning, so the probe runs while list_download_copies is still inside this
    // callback.
    probe.join();
    return path == "/d/here";
  };
  const Records copies = list_download_copies(state, exists);
  EXPECT_EQ(copies, (Records{{"/d/gone", "gone", 3, false},
                             {"/d/here", "here", 2, true},
                             {"/d/gone", "gone", 1, false}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/d/gone", "/d/here", "/d/gone"}));
  EXPECT_TRUE(lock_free);
  EXPECT_EQ(state.records, stored);

  DownloadState empty;
  EXPECT_TRUE(list_download_copies(empty, exists).empty());
}

}  // namespace
}  // namespace zv::downloads
