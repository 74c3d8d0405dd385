#include "lib/notebook_services/port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace notebook_services {

PortCell PORT(pick_loopback_port);

PortCell::PortCell(Picker picker) : picker_(std::move(picker)) {}

void PortCell::init_port() {
  if (state_ != State::unpicked) return;
  std::optional<Listeners> picked;
  try {
    picked = picker_();
  } catch (...) {
    picked.reset();
  }
  if (picked && picked->port != 0) {
    listeners_ = std::move(*picked);
    state_ = State::picked;
  } else {
    state_ = State::failed;
  }
}

std::uint16_t PortCell::get() {
  std::lock_guard lock(mutex_);
  init_port();
  if (state_ == State::failed) throw std::runtime_error("Failed to find unused port");
  return listeners_.port;
}

std::vector<int> PortCell::take_sockets() {
  get();
  std::lock_guard lock(mutex_);
  return std::exchange(listeners_.sockets, {});
}

namespace {

// The addresses "localhost" names: 127.0.0.1 and ::1. Browsers map the name
// to either (or both) whatever the hosts file says, so the server listens on
// both; one the system lacks is skipped when bound.
std::vector<sockaddr_storage> localhost_addresses() {
  sockaddr_storage v4{}, v6{};
  auto* in = reinterpret_cast<sockaddr_in*>(&v4);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&v6);
  in6->sin6_family = AF_INET6;
  in6->sin6_addr = in6addr_loopback;
  return {v4, v6};
}

void set_port(sockaddr_storage& address, std::uint16_t port) {
  if (address.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  else reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
}

// A listening socket on the address, or -1 with errno set.
int listen_on(sockaddr_storage address) {
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (address.ss_family == AF_INET6) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

}  // namespace

std::optional<Listeners> pick_loopback_port() {
  auto addresses = localhost_addresses();
  // The system picks a free port on the first address; the others must take the
  // same one, which another program may hold there, so a few picks are tried.
  for (int attempt = 0; attempt < 32; ++attempt) {
    Listeners listeners;
    bool taken = false;
    for (auto address : addresses) {
      set_port(address, listeners.port);
      int fd = listen_on(address);
      if (fd < 0) {
        // An address family the system lacks (no IPv6 loopback) is skipped; any
        // other failure means the port is held there by another program.
        if (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT) continue;
        taken = true;
        break;
      }
      listeners.sockets.push_back(fd);
      if (listeners.port == 0) listeners.port = bound_port(fd);
    }
    if (!taken && listeners.port != 0) return listeners;
    for (int fd : listeners.sockets) ::close(fd);
  }
  return std::nullopt;
}

}  // namespace notebook_services
