#pragma once
// A serial-to-network converter with a virtual line behind it: a TCP server on 127.0.0.1
// that serves one client at a time. The client's bytes go onto the line, the line's bytes
// go back to the client. Clients that come while one is served wait: without an accept
// delay the kernel completes their connect and they wait in the accept queue; with one,
// their connect stays pending. When the client leaves the converter takes the next.
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>

#include "ConnectGate.h"
#include "Fd.h"
#include "SimClock.h"
#include "SimLog.h"
#include "VirtualLine.h"

namespace sim {

struct TTcpConfig {
  int port = 0;           // 0: any free port
  int acceptDelayMs = 0;  // a client's connect completes no earlier than this after the
                          // converter became free (start-up, or the last client leaving)
  bool silent = false;    // reads everything and never answers
  int splitBytes = 0;     // answers go out in pieces of this many bytes (0: as they come)
  int splitPauseMs = 0;   // ... with this pause between the pieces
  int resetAfterBytes = 0;  // resets the connection once this many answer bytes went out (0: never)
};

class TTcpConverter {
 public:
  TTcpConverter(TVirtualLine& line, TTcpConfig config, TLog log = {});

  // Starts listening; throws std::runtime_error when the system refuses.
  void open();
  std::uint16_t port() const { return port_; }
  bool hasClient() const { return client_.valid(); }

  void step(int maxWaitMs);
  void run(const std::atomic<bool>& stop);

 private:
  std::int64_t waitUs(std::int64_t now, int maxWaitMs) const;
  void acceptClients();
  void readClient();
  void collectAnswers();
  void writeClient();
  void dropClient();
  void resetClient();
  void note(const std::string& line) const;

  TVirtualLine& line_;
  TTcpConfig config_;
  TLog log_;
  TSteadyClock clock_;
  TFd listener_;
  std::uint16_t port_ = 0;
  std::optional<TConnectGate> gate_;
  std::int64_t gateOpensUs_ = 0;
  TFd client_;
  std::deque<std::uint8_t> outbox_;
  std::int64_t nextPieceUs_ = 0;
  int bytesToClient_ = 0;
};

}  // namespace sim
