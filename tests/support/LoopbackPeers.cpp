#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Port and address are both stored in network byte order.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// After a bind to port 0 this reads back the port the kernel assigned.
std::uint16_t boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

TcpListener::TcpListener(bool saturate) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  // The listen backlog is 0, which keeps the queue of pending connections as short as the kernel
  // allows.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 0) != 0)
    throw std::runtime_error("listen");
  port_ = boundPort(fd_);
  // With saturate, this process connects once and never accepts. The 20 ms sleep gives that
  // handshake time before the constructor returns.
  if (saturate) {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(static_cast<std::uint16_t>(port_));
    ::connect(filler_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TcpListener::~TcpListener() {
  if (filler_ >= 0) ::close(filler_);
  ::close(fd_);
}

int TcpListener::acceptClient(int ms) {
  pollfd p{fd_, POLLIN, 0};
  // Timeout and poll error both give -1. Otherwise the accepted descriptor, or accept4's own
  // failure, is returned.
  if (::poll(&p, 1, ms) <= 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

UdpPeer::UdpPeer(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("udp bind");
  port_ = boundPort(fd_);
}

UdpPeer::~UdpPeer() { ::close(fd_); }

std::vector<UdpPeer::Datagram> UdpPeer::receive(int ms, int idleMs) {
  std::vector<Datagram> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // Until the first datagram, polling runs in 10 ms slices up to the ms deadline. After it, a
    // pause of idleMs ends the burst early.
    if (::poll(&p, 1, got.empty() ? 10 : idleMs) <= 0) {
      if (!got.empty()) break;
      continue;
    }
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // The sender's port is kept so a test can reply to it with sendTo.
    if (n >= 0) got.push_back({std::string(buf, static_cast<std::size_t>(n)), ntohs(from.sin_port)});
  }
  return got;
}

void UdpPeer::sendTo(std::uint16_t port, const std::string& bytes) {
  sockaddr_in to = loopback(port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

int openDescriptorCount() {
  int n = 0;
  // The count includes "." and ".." and the descriptor opendir itself holds, so it is only
  // meaningful when compared with another call.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}
