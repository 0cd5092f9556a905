#pragma once
// The network, bench and dial-up ports. Their descriptions parse and compare today;
// opening them is refused with a clear message until their transports are built.
#include <string>

#include "ModemPrm.h"
#include "com/Port.h"
#include "com/SerialParams.h"

inline constexpr const char* kPortNotSupported = "Подключение этого типа пока не поддерживается";

// Base of the ports that cannot be opened yet.
class TUnopenablePort : public TPort {
 public:
  int Open() override;
  void Close() override {}
  int Write(const std::uint8_t*, int) override { return 0; }
  int Read(std::uint8_t*, int, int) override { return 0; }
  void Purge() override {}
};

class TXPort final : public TUnopenablePort {
 public:
  explicit TXPort(const std::string& text);
  std::uint8_t PortType() const override { return kPortXPort; }
  bool SameSettings(const TPort& other) const override;

  std::string host, port;
  int answerTimeout = 5000, interval = 0, openTimeout = 10000, delayAfterOpen = 200, delayBeforeSend = 25;
};

class TClouSocketPort final : public TUnopenablePort {
 public:
  explicit TClouSocketPort(const std::string& text);
  std::uint8_t PortType() const override { return kPortClou; }
  bool SameSettings(const TPort&) const override { return true; }

  TSerialParams params;
};

class TModem final : public TUnopenablePort {
 public:
  explicit TModem(const std::string& text) : prm(ParseModemPrm(text)) {}
  std::uint8_t PortType() const override { return kPortModem; }
  bool SameSettings(const TPort& other) const override;

  TModemPrm prm;
};

// Asks the bench control program to switch to the place named by the digits after
// "CLOU_" in a connection's name.
void SelectBenchPlace(const std::string& placeDigits);
