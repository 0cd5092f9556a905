#pragma once
// Small peers on the loopback interface for tests of the network ports: a TCP listener
// whose accept queue can be made full (so a connect stays pending), and a UDP socket.
#include <cstdint>
#include <string>
#include <vector>

class TcpListener {
 public:
  // Listens on 127.0.0.1 on a free port. With saturate, the accept queue is filled by a
  // connection of its own, so the kernel drops further SYNs and connects stay pending.
  explicit TcpListener(bool saturate = false);
  ~TcpListener();
  int port() const { return port_; }
  // Accepts one client (waits up to ms); returns its descriptor or -1.
  int acceptClient(int ms = 2000);

 private:
  int fd_ = -1, filler_ = -1, port_ = 0;
};

class UdpPeer {
 public:
  explicit UdpPeer(std::uint16_t port = 0);  // 0 = a free port
  ~UdpPeer();
  std::uint16_t port() const { return port_; }
  struct Datagram {
    std::string bytes;
    std::uint16_t fromPort = 0;
  };
  // Datagrams arriving within ms (stops early after idleMs without one).
  std::vector<Datagram> receive(int ms, int idleMs = 200);
  void sendTo(std::uint16_t port, const std::string& bytes);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Open file descriptors of this process.
int openDescriptorCount();
