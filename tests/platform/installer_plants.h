// What another user of the machine can put at the installer's old name in a
// shared temporary folder before an update, and the download going past it.
#pragma once

#include <string>
#include <string_view>

namespace zv::services {

// host: another user puts, at `old_path` in `temp` (made writable for all
// and sticky, as /tmp is), first a link to a file of the user, then a
// folder; each time the download from `site` with the curl.exe stub, run
// without root's power over others' files, goes as far as it goes without
// them (to the signature check, which the host has no verifier for), the
// user's file untouched and the plant left as it is. Skips the test where
// this process cannot act as another user. windows: nothing, the temporary
// folder there is the user's own.
void expect_downloads_past_plants(std::string_view site, const std::string& temp,
                                  const std::string& old_path);

}  // namespace zv::services
