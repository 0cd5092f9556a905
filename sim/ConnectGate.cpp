#include "ConnectGate.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "Sockets.h"

namespace sim {

namespace {

// On loopback a handshake the listener has room for completes within microseconds; one
// still pending after this long has had its SYN dropped.
constexpr int kHandshakeMs = 100;
// The kernel's idea of a full queue varies with the backlog and the version; a few more
// than it can hold is enough.
constexpr int kMaxFillers = 16;

}  // namespace

void TConnectGate::shut() {
  // Fillers of the last time have all been accepted and closed when the gate opened.
  fillerPorts_.clear();
  for (int i = 0; i < kMaxFillers; ++i)
    if (!addFiller()) return;
  throw std::runtime_error("the accept queue of port " + std::to_string(port_) + " never filled");
}

bool TConnectGate::addFiller() {
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw socketError("socket");
  const sockaddr_in address = loopbackAddress(port_);
  const int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno != EINPROGRESS) throw socketError("connect to own port");
  bool completed = rc == 0;
  if (!completed) {
    pollfd p{fd.get(), POLLOUT, 0};
    completed = ::poll(&p, 1, kHandshakeMs) > 0;
  }
  fillerPorts_.insert(localPort(fd.get()));
  fillers_.push_back(std::move(fd));
  return completed;
}

void TConnectGate::open() { fillers_.clear(); }

bool TConnectGate::isFiller(const sockaddr_in& peer) const {
  return fillerPorts_.count(ntohs(peer.sin_port)) > 0;
}

}  // namespace sim
