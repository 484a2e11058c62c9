// The URL parser over the URL standard's own conformance data: every row
// without a base URL (the parser reads absolute URLs only) is parsed, and an
// accepted row must give the row's href and each of its parts; a row marked
// as a failure must be refused. The rows this target's IDNA service decides
// otherwise are listed, each with its reason, and skipped by name only.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "shell/url.h"
#include "unit/url_standard_differences.h"

namespace zv::shell {
namespace {

using nlohmann::json;

json conformance_rows() {
  const std::string file = std::string(ZV_SOURCE_DIR) + "/tests/data/url-standard/urltestdata.json";
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
}

// The parts as the standard's URL object shows them.
json url_object(const UrlParts& url) {
  const std::string port = url.port ? std::to_string(*url.port) : "";
  return {
      {"href", serialize_url(url)},
      {"protocol", url.scheme + ":"},
      {"username", url.user},
      {"password", url.password},
      {"host", port.empty() ? url.host : url.host + ":" + port},
      {"hostname", url.host},
      {"port", port},
      {"pathname", url.path},
      {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
      {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""},
  };
}

TEST(UrlStandardData, EveryRowWithoutABaseParsesAsTheStandardSays) {
  const json rows = conformance_rows();
  ASSERT_TRUE(rows.is_array());
  std::set<std::string> skipped;
  for (const test::UrlDifference& d : test::url_standard_differences()) skipped.insert(d.input);

  int checked = 0;
  std::set<std::string> skipped_seen;
  for (const json& row : rows) {
    if (!row.is_object() || !row.contains("base") || !row["base"].is_null()) continue;
    const std::string input = row["input"];
    if (skipped.contains(input)) {
      skipped_seen.insert(input);
      continue;
    }
    ++checked;
    const auto url = parse_url_record(input);
    if (row.value("failure", false)) {
      EXPECT_FALSE(url) << "accepted: " << input << " as " << serialize_url(*url);
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "refused: " << input << ": " << url_failure_name(url.error());
      continue;
    }
    const json shown = url_object(*url);
    for (const auto& [part, value] : shown.items()) {
      EXPECT_EQ(value, row[part]) << part << " of " << input;
    }
  }
  EXPECT_GT(checked, 0);
  // A listed difference that the data no longer holds is a stale list.
  for (const std::string& input : skipped) {
    EXPECT_TRUE(skipped_seen.contains(input)) << "no row without a base reads: " << input;
  }
}

}  // namespace
}  // namespace zv::shell
