/*
 * Implements the loopback sockets on Linux with plain descriptors, each opened close-on-exec, and
 * each failure reported as errno's text. The peer-owner check reads both ends of the connection
 * and looks up the socket whose own end is the peer's. It tries a NETLINK_SOCK_DIAG query first
 * and, when that fails, the /proc/net/tcp and tcp6 tables. The uid it finds is compared with the
 * effective uid.
 */
#include "platform/net_posix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/net.h"

namespace zv::platform {
namespace {

std::string error_text(int code) { return errno_text(code); }

// Reads errno at the call, so it must come straight after the failing call, before a close or
// another library call can overwrite it.
std::unexpected<std::string> last_error() { return std::unexpected(error_text(errno)); }

int fd_of(NativeSocket handle) { return static_cast<int>(handle); }

// Port and address go into network byte order; port 0 lets bind choose a free port.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads the flags first so that only O_NONBLOCK changes; F_SETFL is skipped when the flag already
// has the wanted state.
std::expected<void, std::string> set_nonblocking_flag(NativeSocket handle, bool on) {
  int flags = fcntl(fd_of(handle), F_GETFL);
  if (flags == -1) return last_error();
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(fd_of(handle), F_SETFL, wanted) == -1) return last_error();
  return {};
}

// Closes a plain descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd != -1) ::close(fd);
  }
};

// Both ends of a connected IPv4 socket: ours and the peer's.
struct Ends {
  sockaddr_in local{};
  sockaddr_in peer{};
};

// getsockname gives our end and getpeername the peer's; a socket that is not connected fails at
// getpeername, with errno as the error.
std::expected<Ends, std::string> ends_of(NativeSocket handle) {
  Ends ends;
  socklen_t length = sizeof ends.local;
  if (getsockname(fd_of(handle), reinterpret_cast<sockaddr*>(&ends.local), &length) == -1) {
    return last_error();
  }
  length = sizeof ends.peer;
  if (getpeername(fd_of(handle), reinterpret_cast<sockaddr*>(&ends.peer), &length) == -1) {
    return last_error();
  }
  if (ends.local.sin_family != AF_INET || ends.peer.sin_family != AF_INET) {
    return std::unexpected(std::string("not an IPv4 connection"));
  }
  return ends;
}

// A socket that no process holds any more (one in TIME_WAIT, or orphaned
// after its close) has inode 0, and the kernel lists uid 0 for some of
// them: that is no owner.
std::optional<uid_t> held_owner(uid_t uid, unsigned long inode) {
  if (inode == 0) return std::nullopt;
  return uid;
}

// Asks the kernel for the one socket whose own end is the peer's and whose
// far end is ours. The exact lookup finds an IPv6 socket connected to the
// v4-mapped address as well.
std::expected<std::optional<uid_t>, std::string> uid_by_sock_diag(const Ends& ends) {
  Descriptor netlink{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (netlink.fd == -1) return last_error();
  // Without this two-second limit, a kernel that never answers would block recv forever.
  timeval wait{.tv_sec = 2, .tv_usec = 0};
  if (setsockopt(netlink.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == -1) {
    return last_error();
  }

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  inet_diag_req_v2& request = message.request;
  request.sdiag_family = AF_INET;
  request.sdiag_protocol = IPPROTO_TCP;
  // Every bit set, so a socket in any TCP state matches, TIME_WAIT included.
  request.idiag_states = ~0u;
  // Source is the peer's end and destination ours, so the socket found is the peer's own, whose
  // uid is wanted; ports and addresses stay in network order.
  request.id.idiag_sport = ends.peer.sin_port;
  request.id.idiag_dport = ends.local.sin_port;
  request.id.idiag_src[0] = ends.peer.sin_addr.s_addr;
  request.id.idiag_dst[0] = ends.local.sin_addr.s_addr;
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == -1) {
    return last_error();
  }
  // One recv only: an exact lookup answers with one socket or an error, and the buffer is aligned
  // for the header casts.
  alignas(nlmsghdr) char reply[8192];
  ssize_t got = recv(netlink.fd, reply, sizeof reply, 0);
  if (got < 0) return last_error();
  int left = static_cast<int>(got);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, left);
       header = NLMSG_NEXT(header, left)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) break;
      // The kernel stores the error code negated, so ENOENT arrives as -ENOENT and is turned back
      // here.
      int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      if (code == ENOENT) return std::nullopt;  // no such socket
      return std::unexpected(error_text(code));
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (socket->id.idiag_sport != ends.peer.sin_port ||
        socket->id.idiag_dport != ends.local.sin_port) {
      continue;
    }
    return held_owner(socket->idiag_uid, socket->idiag_inode);
  }
  return std::unexpected(std::string("no answer from the kernel's socket diagnostics"));
}

// An address and port as the kernel's tables write them: the address's
// 32-bit words as they lie in memory, in hexadecimal, then the port.
std::string table_entry(const sockaddr_in& end, bool v4_mapped) {
  char text[64];
  const auto port = static_cast<unsigned>(ntohs(end.sin_port));
  const auto address = static_cast<unsigned>(end.sin_addr.s_addr);
  if (v4_mapped) {
    std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X",
                  static_cast<unsigned>(htonl(0xffff)), address, port);
  } else {
    std::snprintf(text, sizeof text, "%08X:%04X", address, port);
  }
  return text;
}

// Scans each table for the row whose local end is the peer's and whose remote end is ours; no row
// in either table gives no owner rather than an error.
std::expected<std::optional<uid_t>, std::string> uid_by_proc_net(const Ends& ends) {
  const struct {
    const char* path;
    bool v4_mapped;
  } tables[] = {{"/proc/net/tcp", false}, {"/proc/net/tcp6", true}};
  for (const auto& table : tables) {
    std::ifstream in(table.path);
    // A kernel without IPv6 has no tcp6 table.
    if (!in) {
      if (table.v4_mapped) continue;
      return std::unexpected(errno_text(errno));
    }
    const std::string peer = table_entry(ends.peer, table.v4_mapped);
    const std::string local = table_entry(ends.local, table.v4_mapped);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, own_end, far_end, state, queues, timer, retransmits;
      unsigned long uid = 0, timeout = 0, inode = 0;
      // The first ten whitespace-separated fields, in the tables' column order; a line that does
      // not parse is skipped.
      if (!(fields >> slot >> own_end >> far_end >> state >> queues >> timer >> retransmits >>
            uid >> timeout >> inode)) {
        continue;
      }
      if (own_end == peer && far_end == local) return held_owner(static_cast<uid_t>(uid), inode);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace loopback_owner {

std::expected<std::optional<uid_t>, std::string> peer_uid(NativeSocket connection, Source source) {
  auto ends = ends_of(connection);
  if (!ends) return std::unexpected(ends.error());
  return source == Source::sock_diag ? uid_by_sock_diag(*ends) : uid_by_proc_net(*ends);
}

}  // namespace loopback_owner

std::expected<PeerOwner, std::string> TcpConnection::peer_owner() const {
  using loopback_owner::Source;
  auto uid = loopback_owner::peer_uid(handle_, Source::sock_diag);
  // A kernel built without the socket diagnostics still has the tables.
  if (!uid) uid = loopback_owner::peer_uid(handle_, Source::proc_net);
  // When both lookups fail, the error from the tables lookup is the one returned.
  if (!uid) return std::unexpected(uid.error());
  // Reached when no socket was found or its inode is 0; a not-found answer from sock_diag ends the
  // search here without trying the tables.
  if (!*uid) return std::unexpected(std::string("the peer's socket has no owner"));
  return **uid == geteuid() ? PeerOwner::own_user : PeerOwner::other_user;
}

std::expected<void, std::string> TcpConnection::set_blocking() {
  return set_nonblocking_flag(handle_, false);
}

std::expected<void, std::string> TcpConnection::set_receive_timeout(
    std::chrono::milliseconds timeout) {
  // 1500 ms becomes tv_sec 1 and tv_usec 500000; 0 ms sets no limit, since SO_RCVTIMEO reads zero
  // as waiting forever.
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == -1) {
    return last_error();
  }
  return {};
}

std::expected<std::size_t, std::string> TcpConnection::receive(std::span<char> buffer) {
  // A time-out shows as -1 with errno EAGAIN or EWOULDBLOCK, and so becomes an error.
  ssize_t got = recv(fd_of(handle_), buffer.data(), buffer.size(), 0);
  if (got < 0) return last_error();
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, SendError> TcpConnection::send(std::string_view bytes) {
  std::size_t length = bytes.size() < INT_MAX ? bytes.size() : INT_MAX;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
  ssize_t sent = ::send(fd_of(handle_), bytes.data(), length, MSG_NOSIGNAL);
  if (sent < 0) {
    int code = errno;
    return std::unexpected(SendError{code == EINTR, error_text(code)});
  }
  return static_cast<std::size_t>(sent);
}

std::expected<void, std::string> TcpConnection::shutdown_send() {
  if (shutdown(fd_of(handle_), SHUT_WR) == -1) return last_error();
  return {};
}

void TcpConnection::close() {
  if (handle_ == kNoSocket) return;
  ::close(fd_of(handle_));
  // Marking the handle closed keeps the destructor from closing a descriptor number that may since
  // have been reused.
  handle_ = kNoSocket;
}

std::expected<void, std::string> TcpListener::set_nonblocking() {
  return set_nonblocking_flag(handle_, true);
}

std::expected<std::uint16_t, std::string> TcpListener::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) == -1) {
    return last_error();
  }
  return ntohs(address.sin_port);
}

std::expected<std::optional<TcpConnection>, std::string> TcpListener::accept() {
  // The accepted descriptor is made close-on-exec in the same call, so a program started in
  // between cannot inherit it.
  int fd = accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd == -1) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<TcpConnection>();
    return last_error();
  }
  return std::optional<TcpConnection>(TcpConnection(fd));
}

void TcpListener::close() {
  if (handle_ == kNoSocket) return;
  ::close(fd_of(handle_));
  handle_ = kNoSocket;
}

std::expected<TcpListener, std::string> listen_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) return last_error();
  // The listener owns the descriptor from here, so each failing return below closes it;
  // last_error() still sees bind's or listen's errno, because the return value is built before
  // locals are destroyed.
  TcpListener listener(fd);
  sockaddr_in address = loopback_address(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1) return last_error();
  if (listen(fd, 128) == -1) return last_error();
  return listener;
}

std::expected<TcpConnection, std::string> connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) return last_error();
  TcpConnection connection(fd);
  sockaddr_in address = loopback_address(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1) {
    return last_error();
  }
  return connection;
}

}  // namespace zv::platform
