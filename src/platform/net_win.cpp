#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <windows.h>
// iphlpapi.h after both
#include <iphlpapi.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/net.h"
#include "platform/net_win.h"

namespace zv::platform {
namespace {

std::string error_text(int code) { return os_error_text(static_cast<unsigned long>(code)); }

std::unexpected<std::string> last_error() { return std::unexpected(error_text(WSAGetLastError())); }

std::unexpected<std::string> last_os_error() { return std::unexpected(error_text(GetLastError())); }

SOCKET socket_of(NativeSocket handle) { return static_cast<SOCKET>(handle); }

// Winsock is started once for the process and never cleaned up: sockets may
// be in use until the process ends.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::expected<NativeSocket, std::string> new_socket() {
  start_winsock();
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  return static_cast<NativeSocket>(s);
}

std::expected<void, std::string> set_nonblocking_flag(NativeSocket handle, bool on) {
  u_long mode = on ? 1 : 0;
  if (ioctlsocket(socket_of(handle), FIONBIO, &mode) == SOCKET_ERROR) return last_error();
  return {};
}

// Both ends of a connected IPv4 socket: ours and the peer's.
struct Ends {
  sockaddr_in local{};
  sockaddr_in peer{};
};

std::expected<Ends, std::string> ends_of(NativeSocket handle) {
  Ends ends;
  int length = sizeof ends.local;
  if (getsockname(socket_of(handle), reinterpret_cast<sockaddr*>(&ends.local), &length) ==
      SOCKET_ERROR) {
    return last_error();
  }
  length = sizeof ends.peer;
  if (getpeername(socket_of(handle), reinterpret_cast<sockaddr*>(&ends.peer), &length) ==
      SOCKET_ERROR) {
    return last_error();
  }
  if (ends.local.sin_family != AF_INET || ends.peer.sin_family != AF_INET) {
    return std::unexpected(std::string("not an IPv4 connection"));
  }
  return ends;
}

// One of the system's TCP tables with the owning process of each row; the
// table may grow between asking for its size and reading it.
std::expected<std::vector<char>, std::string> tcp_table(ULONG family) {
  std::vector<char> table(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    DWORD code =
        GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (code == NO_ERROR) return table;
    if (code != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(error_text(code));
    table.resize(size + 4096);
  }
  return std::unexpected(error_text(ERROR_INSUFFICIENT_BUFFER));
}

bool same_end(DWORD address, DWORD port, const sockaddr_in& end) {
  return address == end.sin_addr.s_addr && static_cast<u_short>(port) == end.sin_port;
}

// The v4-mapped form of an IPv4 address, as the IPv6 table lists an IPv6
// socket connected to it.
bool same_mapped_end(const UCHAR (&address)[16], DWORD port, const sockaddr_in& end) {
  static constexpr UCHAR prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address, prefix, sizeof prefix) == 0 &&
         std::memcmp(address + 12, &end.sin_addr, 4) == 0 &&
         static_cast<u_short>(port) == end.sin_port;
}

// The process that owns the peer's row: the row whose own end is the peer's
// and whose far end is ours, in the IPv6 table an IPv6 socket connected to
// the v4-mapped address. 0 when no row names one.
std::expected<DWORD, std::string> peer_process(const Ends& ends) {
  auto v4 = tcp_table(AF_INET);
  if (!v4) return std::unexpected(v4.error());
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    if (same_end(row.dwLocalAddr, row.dwLocalPort, ends.peer) &&
        same_end(row.dwRemoteAddr, row.dwRemotePort, ends.local)) {
      return row.dwOwningPid;
    }
  }
  auto v6 = tcp_table(AF_INET6);
  if (!v6) return 0;  // a system without IPv6 has no such table
  const auto* rows6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
  for (DWORD i = 0; i < rows6->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows6->table[i];
    if (same_mapped_end(row.ucLocalAddr, row.dwLocalPort, ends.peer) &&
        same_mapped_end(row.ucRemoteAddr, row.dwRemotePort, ends.local)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

// Wine's TCP table names the owning process of some rows only: none for a
// socket that its server holds (every accepted one, until the process has
// used it) nor for one of a program outside Wine, such as the host's browser
// that a started page address reaches.
bool under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes.
std::expected<std::vector<char>, std::string> process_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return last_os_error();
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return last_os_error();
  std::vector<char> user(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return last_os_error();
  }
  return user;
}

}  // namespace

std::expected<bool, std::string> process_of_own_user(std::uint32_t pid) {
  if (pid == GetCurrentProcessId()) return true;
  // Another user's process is as a rule closed to us: then its owner cannot
  // be named, which is no owner to serve either.
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return last_os_error();
  auto theirs = process_user(process.get());
  if (!theirs) return std::unexpected(theirs.error());
  auto ours = process_user(GetCurrentProcess());
  if (!ours) return std::unexpected(ours.error());
  return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid,
                  reinterpret_cast<TOKEN_USER*>(ours->data())->User.Sid) != FALSE;
}

std::expected<PeerOwner, std::string> TcpConnection::peer_owner() const {
  auto ends = ends_of(handle_);
  if (!ends) return std::unexpected(ends.error());
  auto pid = peer_process(*ends);
  if (!pid) return std::unexpected(pid.error());
  if (*pid == 0) {
    // Windows names the process of every socket that one holds.
    if (under_wine()) return PeerOwner::not_recorded;
    return std::unexpected(std::string("the peer's socket has no owner"));
  }
  auto own = process_of_own_user(*pid);
  if (!own) return std::unexpected(own.error());
  return *own ? PeerOwner::own_user : PeerOwner::other_user;
}

std::expected<void, std::string> TcpConnection::set_blocking() {
  return set_nonblocking_flag(handle_, false);
}

std::expected<void, std::string> TcpConnection::set_receive_timeout(
    std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                 sizeof value) == SOCKET_ERROR) {
    return last_error();
  }
  return {};
}

std::expected<std::size_t, std::string> TcpConnection::receive(std::span<char> buffer) {
  int length = buffer.size() < INT_MAX ? static_cast<int>(buffer.size()) : INT_MAX;
  int got = recv(socket_of(handle_), buffer.data(), length, 0);
  if (got == SOCKET_ERROR) return last_error();
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, SendError> TcpConnection::send(std::string_view bytes) {
  int length = bytes.size() < INT_MAX ? static_cast<int>(bytes.size()) : INT_MAX;
  int sent = ::send(socket_of(handle_), bytes.data(), length, 0);
  if (sent == SOCKET_ERROR) {
    int code = WSAGetLastError();
    return std::unexpected(SendError{code == WSAEINTR, error_text(code)});
  }
  return static_cast<std::size_t>(sent);
}

std::expected<void, std::string> TcpConnection::shutdown_send() {
  if (shutdown(socket_of(handle_), SD_SEND) == SOCKET_ERROR) return last_error();
  return {};
}

void TcpConnection::close() {
  if (handle_ == kNoSocket) return;
  closesocket(socket_of(handle_));
  handle_ = kNoSocket;
}

std::expected<void, std::string> TcpListener::set_nonblocking() {
  return set_nonblocking_flag(handle_, true);
}

std::expected<std::uint16_t, std::string> TcpListener::local_port() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(socket_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) ==
      SOCKET_ERROR) {
    return last_error();
  }
  return ntohs(address.sin_port);
}

std::expected<std::optional<TcpConnection>, std::string> TcpListener::accept() {
  SOCKET s = ::accept(socket_of(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::optional<TcpConnection>();
    return last_error();
  }
  // Not every Winsock carries the listener's no-inherit flag over (Wine does not).
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return std::optional<TcpConnection>(TcpConnection(static_cast<NativeSocket>(s)));
}

void TcpListener::close() {
  if (handle_ == kNoSocket) return;
  closesocket(socket_of(handle_));
  handle_ = kNoSocket;
}

std::expected<TcpListener, std::string> listen_loopback() {
  auto handle = new_socket();
  if (!handle) return std::unexpected(handle.error());
  TcpListener listener(*handle);
  // No other socket may bind this address and port, not even with
  // SO_REUSEADDR, and so take the connections meant for us.
  BOOL exclusive = TRUE;
  if (setsockopt(socket_of(*handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive) == SOCKET_ERROR) {
    return last_error();
  }
  sockaddr_in address = loopback_address(0);
  if (bind(socket_of(*handle), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    return last_error();
  }
  if (listen(socket_of(*handle), 128) == SOCKET_ERROR) return last_error();
  return listener;
}

std::expected<TcpConnection, std::string> connect_loopback(std::uint16_t port) {
  auto handle = new_socket();
  if (!handle) return std::unexpected(handle.error());
  TcpConnection connection(*handle);
  sockaddr_in address = loopback_address(port);
  if (connect(socket_of(*handle), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    return last_error();
  }
  return connection;
}

}  // namespace zv::platform
