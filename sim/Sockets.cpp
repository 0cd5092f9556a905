#include "Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

// Reads errno when it is called, so it has to come straight after the failing call, before
// anything else can change errno.
std::runtime_error socketError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

namespace {

TFd boundSocket(int type, std::uint16_t port) {
  TFd fd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw socketError("socket");
  // A converter restarted by a test must get its port back although the last client's
  // connection still lingers in TIME_WAIT.
  const int one = 1;
  // Only stream sockets get SO_REUSEADDR. A UDP socket is bound without it.
  if (type == SOCK_STREAM) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in address = loopbackAddress(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw socketError("bind 127.0.0.1:" + std::to_string(port));
  return fd;
}

}  // namespace

TFd listenTcp(std::uint16_t port, int backlog) {
  TFd fd = boundSocket(SOCK_STREAM, port);
  if (::listen(fd.get(), backlog) != 0) throw socketError("listen");
  return fd;
}

TFd bindUdp(std::uint16_t port) { return boundSocket(SOCK_DGRAM, port); }

// With port 0 the kernel picks the port at bind time. This reads back which port it chose, the way
// the converter learns its real port.
std::uint16_t localPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) throw socketError("getsockname");
  return ntohs(address.sin_port);
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A poll error also returns false, the same as a timeout. A negative waitMs makes poll wait
// without limit.
bool waitReadable(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, waitMs) > 0;
}

}  // namespace sim
