#pragma once
// Puts a virtual line behind a pseudo-terminal, so the program opens the meter like any
// serial port: the slave side is the "serial port", this side plays the meters, or a modem
// in front of them.
// The program opens and closes the port for every operation; the master stays open all
// the time, and while no one holds the slave the master reports EIO or a hang-up, which
// only means "wait".
#include <atomic>
#include <string>

#include "SimClock.h"
#include "SerialPeer.h"

namespace sim {

class TPtyTransport {
 public:
  explicit TPtyTransport(TSerialPeer& peer);
  ~TPtyTransport();
  TPtyTransport(const TPtyTransport&) = delete;
  TPtyTransport& operator=(const TPtyTransport&) = delete;

  // Creates the pty in raw mode; throws std::runtime_error when the system refuses.
  void open();
  const std::string& slavePath() const { return slavePath_; }

  // Pins the slave to "COM<number>" of a program folder: <home>/ports/COM<number> becomes a
  // symbolic link to the slave (ports/ is created when missing, a stale link replaced).
  // The link goes away with the transport.
  void linkAsCom(const std::string& home, int number);
  const std::string& comLink() const { return comLink_; }

  // The baud rate the program has set on its end of the pty (0 when it is not one of the
  // standard rates): what a modem in front of the line compares with its own speed.
  int hostBaud() const;

  // One step: waits at most maxWaitMs for bytes from the program or for the next byte due
  // to it, and moves what is due in either direction.
  void step(int maxWaitMs);
  void run(const std::atomic<bool>& stop);

 private:
  void readFromHost(std::int64_t waitUs);
  void writeToHost();
  void removeLink();

  TSerialPeer& peer_;
  TSteadyClock clock_;
  int master_ = -1;
  std::string slavePath_;
  std::string comLink_;
};

}  // namespace sim
