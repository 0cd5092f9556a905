#pragma once
// Keeps a listening TCP port from completing anyone's connect, without refusing it: the
// converter fills the port's (tiny) accept queue with connections of its own, so the
// kernel drops further SYNs and a client's connect stays pending, retrying its SYN after
// 1, 3, 7, 15 ... seconds, exactly as with a converter that is slow to answer. Opening the
// gate closes the fillers; the client gets in with its next SYN retry.
#include <netinet/in.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Fd.h"

namespace sim {

class TConnectGate {
 public:
  // The listener must have been created with a backlog of at most a few connections.
  explicit TConnectGate(std::uint16_t port) : port_(port) {}

  void shut();
  // The caller then accepts everything queued and closes the fillers among it, so the
  // queue holds nothing of ours when the next shut() fills it again.
  void open();
  bool isShut() const { return !fillers_.empty(); }
  // A connection the listener accepted that is one of the fillers (now or earlier).
  bool isFiller(const sockaddr_in& peer) const;

 private:
  // Starts a connect of our own; true when it completed, that is, the queue had room.
  bool addFiller();

  std::uint16_t port_;
  std::vector<TFd> fillers_;
  std::set<std::uint16_t> fillerPorts_;
};

}  // namespace sim
