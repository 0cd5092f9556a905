#pragma once
// The few socket calls the network peers share. Everything listens on 127.0.0.1 only: the
// peers stand in for devices in tests and demos, never for anything on a real network.
// Failures throw std::runtime_error with the call and the system's reason.
#include <netinet/in.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Fd.h"

namespace sim {

std::runtime_error socketError(const std::string& what);

sockaddr_in loopbackAddress(std::uint16_t port);
// A non-blocking TCP listener on 127.0.0.1:port (0: any free port).
TFd listenTcp(std::uint16_t port, int backlog);
// A non-blocking UDP socket bound to 127.0.0.1:port (0: any free port).
TFd bindUdp(std::uint16_t port);
std::uint16_t localPort(int fd);
void setNonBlocking(int fd);
// Waits at most waitMs for fd to become readable; false on timeout.
bool waitReadable(int fd, int waitMs);

}  // namespace sim
