#pragma once
// The server of a CLOU meter test bench: relays the program's frames, which arrive as UDP
// datagrams, to the meter at one bench place and sends the meter's whole answer back as
// one datagram. The program's local port tells the place: for place p of a bench
// (p = place, minus 32 above 32) with bind port B it sends frames from B + 2p - 2 and the
// line set-up ("init 9600 n 8 1", twice) from B + 2p - 1. Places 1-32 use the first
// bench's bind port, 33-64 the second's, so one server can stand in for both benches.
//
// When the program's configured server port is 0 it sends no set-up and sends its frames
// from B + 2p - 1 to B + 2p - 2 of the server; in that mode (zeroServer) the server listens
// on B + 2p - 2 of every place instead of one port of its own.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fd.h"
#include "SimClock.h"
#include "SimLog.h"
#include "VirtualLine.h"

namespace sim {

struct TBenchConfig {
  int serverPort = 0;        // 0: any free port (ignored with zeroServer)
  bool zeroServer = false;
  int bindPort = 20000;      // the program's bind port of the first bench (places 1-32)
  int bindPort2 = 30000;     // ... of the second bench (places 33-64)
  std::vector<int> places{1, 2, 3, 4, 5, 6, 7, 8};
};

// The program's local ports for a place, as it computes them.
struct TBenchPorts {
  std::uint16_t init = 0;  // 0: no set-up is sent
  std::uint16_t work = 0;
  std::uint16_t remote = 0;  // the server port the frames go to; 0 = the configured one
};
TBenchPorts benchPorts(int place, int bindPort, bool zeroServer);

// "1-8,33" -> 1..8, 33. Throws std::invalid_argument.
std::vector<int> parsePlaceList(const std::string& text);

class TBenchServer {
 public:
  // Every place gets a line with one meter: the template's settings, address 1 and serial
  // number 10203040 followed by the place as two digits.
  TBenchServer(TBenchConfig config, const TMeterConfig& meter, const TLineConfig& line, TLog log = {});
  ~TBenchServer();

  // Binds the sockets; throws std::runtime_error when the system refuses.
  void open();
  // The server's port (0 with zeroServer).
  std::uint16_t port() const { return port_; }
  TVirtualLine& line(int place);

  void step(int maxWaitMs);
  void run(const std::atomic<bool>& stop);

 private:
  struct TPlace;
  int waitMs(int maxWaitMs);
  void receiveOn(int fd, TPlace* own);
  void handle(const std::string& datagram, const sockaddr_in& from, int fd, TPlace* own);
  TPlace* placeByPort(std::uint16_t port, bool& isInit);
  void relayAnswers();
  void note(const std::string& line) const;

  TBenchConfig config_;
  TLog log_;
  TSteadyClock clock_;
  std::vector<std::unique_ptr<TPlace>> places_;
  TFd socket_;
  std::uint16_t port_ = 0;
};

}  // namespace sim
