// A stand-in for the programs Zenvora starts (explorer.exe, rundll32.exe,
// curl.exe, a browser). It records how it was started and ends:
//   ZV_STUB_LOG   file to append the record to, one text a line: on windows
//                 the raw command line, then each argument as the system
//                 splits it; on the host each argv element. The file is
//                 replaced in one step, so a reader never sees half a record.
//   ZV_STUB_ARGS  "platform": record zv::platform::arguments() instead.
//   ZV_STUB_IMAGE_LOG  file to append the stub's own executable path to,
//                 one line a start, in the same way: tells apart copies of
//                 the stub that were started by the same command line.
//   ZV_STUB_EXIT  exit code (default 0).
//   ZV_STUB_WRITE_SIZE    when set, writes a file of that many bytes to the
//                         path after the argument "--output", as curl.exe
//                         would: ZV_STUB_WRITE_PREFIX (cut to the size),
//                         then "x" up to the size; exit code 99 when the
//                         file cannot be written. Done before the record.
//   ZV_STUB_WRITE_COPY    the same with the content of this file (exit code
//                         98 when it cannot be read).
//   ZV_STUB_CONSOLE       windows: a file to write "own" to when the stub
//                         runs in a console of its own with no window (a
//                         console program started with CREATE_NO_WINDOW),
//                         "shared" otherwise. Written before the record.
//   ZV_STUB_POST_TOKEN    as a sign-in browser: posts the sign-in form with
//                         this access token and the state of the "--app="
//                         page address to its loopback port, as the site's
//                         page would, and reads the reply. After the record.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "stub_record.h"

namespace {

// What a curl.exe stand-in writes to its --output file, if anything.
std::optional<std::string> output_bytes() {
  using zv::platform::environment_variable;
  if (auto source = environment_variable("ZV_STUB_WRITE_COPY")) {
    auto bytes = zv::platform::read_file(*source);
    if (!bytes) zv::platform::exit_process(98);
    return std::move(*bytes);
  }
  auto size = environment_variable("ZV_STUB_WRITE_SIZE");
  if (!size) return std::nullopt;
  std::string bytes = environment_variable("ZV_STUB_WRITE_PREFIX").value_or(std::string());
  bytes.resize(std::strtoull(size->c_str(), nullptr, 10), 'x');
  return bytes;
}

// The sign-in page's post, from the page address it was given.
void post_sign_in(const std::string& token) {
  for (const std::string& arg : zv::platform::arguments()) {
    if (!arg.starts_with("--app=")) continue;
    const size_t port_at = arg.find("zv-desktop-login=");
    const size_t state_at = arg.find("&state=");
    if (port_at == std::string::npos || state_at == std::string::npos) return;
    const auto port =
        static_cast<std::uint16_t>(std::strtoul(arg.c_str() + port_at + 17, nullptr, 10));
    const std::string body = "state=" + arg.substr(state_at + 7) + "&access_token=" + token;
    std::string request = "POST /zv-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    auto connection = zv::platform::connect_loopback(port);
    if (!connection || !connection->set_receive_timeout(std::chrono::seconds(30))) return;
    std::string_view left = request;
    while (!left.empty()) {
      auto sent = connection->send(left);
      if (!sent || *sent == 0) return;
      left.remove_prefix(*sent);
    }
    char piece[4096];
    for (;;) {
      auto got = connection->receive(piece);
      if (!got || *got == 0) return;
    }
  }
}

// Appends `record` to the file at `log`, replacing it in one step.
void append_to_log(const std::string& log, const std::string& record) {
  using namespace zv::platform;
  // A test that reads the log at this moment can make the replacement fail
  // on windows (its reader does not share deletion): try again, briefly.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto old = read_file(log);
    if (!old && is_regular_file(log)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (write_file_atomically(log, old.value_or(std::string()) + record)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv::platform;
  const bool platform_split = environment_variable("ZV_STUB_ARGS") == "platform";
  if (auto output = output_bytes()) {
    const std::vector<std::string> args = arguments();
    for (size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] != "--output") continue;
      if (!write_file(args[i + 1], *output)) exit_process(99);
      break;
    }
  }
  if (auto console = environment_variable("ZV_STUB_CONSOLE")) {
    write_file_atomically(*console, zv::test::stub_console());
  }
  if (auto image_log = environment_variable("ZV_STUB_IMAGE_LOG")) {
    append_to_log(*image_log, executable_path().value_or("?") + "\n");
  }
  if (auto log = environment_variable("ZV_STUB_LOG")) {
    std::string record;
    for (const std::string& line : zv::test::stub_record(argc, argv, platform_split)) {
      record += line;
      record += '\n';
    }
    append_to_log(*log, record);
  }
  if (auto token = environment_variable("ZV_STUB_POST_TOKEN")) post_sign_in(*token);
  auto code = environment_variable("ZV_STUB_EXIT");
  exit_process(code ? std::atoi(code->c_str()) : 0);
}
