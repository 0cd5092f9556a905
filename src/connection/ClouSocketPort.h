#pragma once
// A place of a CLOU meter test bench, reached through the bench server over UDP. The
// description's serial parameter text names the place (in the port number's position)
// and the meter's line settings there; the bench settings come from the settings file.
#include <string>

#include "Socket.h"
#include "com/Port.h"
#include "com/SerialParams.h"

class TIniFile;

struct TBenchAddress {
  std::string serverIp;       // dotted IPv4 literal, never resolved
  std::uint16_t remotePort = 0;
  std::uint16_t initLocalPort = 0;  // 0 = no line set-up command
  std::uint16_t workLocalPort = 0;
  int placeInBench = 0;
};

// Places up to 32 belong to the first bench ("server_ip_adr", "server_port",
// "bind_port"), higher ones to the second (the same keys with "2").
TBenchAddress BenchAddressFor(int place, const TIniFile& settings);

// "init 9600 n 8 1": the command that sets the place's line up.
std::string BenchInitCommand(const TSerialParams& params);

class TClouSocketPort final : public TPort {
 public:
  // Reads the bench settings from the settings file of the program folder.
  explicit TClouSocketPort(const std::string& text);
  TClouSocketPort(const std::string& text, const TIniFile& settings);
  ~TClouSocketPort() override;

  int Open() override;
  void Close() override;
  int Write(const std::uint8_t* buffer, int length) override;
  int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  void Purge() override {}
  std::uint8_t PortType() const override { return kPortClou; }
  bool SameSettings(const TPort&) const override { return true; }

  const TSerialParams& Params() const { return params_; }
  const TBenchAddress& Address() const { return address_; }

 private:
  TSocket bindUdp(std::uint16_t localPort) const;
  void openSockets();
  int receiveDatagram(std::uint8_t* buffer, int room, int waitMs);

  TSerialParams params_;
  TBenchAddress address_;
  TSocket socket_;
};
