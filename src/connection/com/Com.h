#pragma once
// Serial ports. The variants differ only in default line settings, restrictions and
// type number: an optical probe is always 2400 baud even parity powered from DTR/RTS,
// an M-Bus or current-loop line hears its own transmission back.
#include <memory>
#include <string>

#include "Port.h"
#include "ReadEnd.h"
#include "SerialDevice.h"
#include "SerialParams.h"
#include "SerialTimeouts.h"

class TCom : public TPort {
 public:
  // Defaults, then the text, then the checks (kSerialParamError).
  TCom(std::uint8_t type, const TSerialParams& defaults, const std::string& text);
  TCom(std::uint8_t type, const TSerialParams& params);
  ~TCom() override;

  int Open() override;
  std::uint8_t PortNumber() const override;
  void Close() override;
  int Write(const std::uint8_t* buffer, int length) override;
  int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  int ReadStrict(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  int ReadAnswer(std::uint8_t* buffer, int maxLength, int timeoutMs, const TAnswerEnd& answer) override;
  void Purge() override;
  std::uint8_t PortType() const override { return type_; }
  bool SameSettings(const TPort& other) const override;

  const TSerialParams& Params() const { return params_; }
  const TSerialTimeouts& Timeouts() const { return timeouts_; }
  bool IsOpen() const { return device_.isOpen(); }
  // Carrier detect of the line (the dial-up modem's connected test).
  bool CarrierDetect(bool& supported) { return device_.isOpen() && device_.carrierDetect(supported); }
  // "COM" + port number, the name the user knows the device by.
  std::string DeviceName() const;

 protected:
  // Restriction of the variant beyond the common range checks.
  void Check(bool variantOk) const;

 private:
  void applyHandshake();
  TReadEnd::Limits readLimits(int maxLength, int timeoutMs) const;
  int readUntil(std::uint8_t* buffer, int maxLength, TReadEnd end);
  int writeAll(const std::uint8_t* buffer, int length);
  void waitTransmitterEmpty();
  void pumpAndCheckCancel();

  std::uint8_t type_;
  TSerialParams params_;
  TSerialTimeouts timeouts_;
  SerialDevice device_;
  bool manualRtsToggle_ = false;
};

class TRS232 final : public TCom {
 public:
  static TSerialParams Defaults();
  explicit TRS232(const std::string& text);
  explicit TRS232(const TSerialParams& params);
};

class TOpto final : public TCom {
 public:
  static TSerialParams Defaults();
  explicit TOpto(const std::string& text);
};

class TRS485 final : public TCom {
 public:
  static TSerialParams Defaults();
  explicit TRS485(const std::string& text);
};

class TPLCModem final : public TCom {
 public:
  static TSerialParams Defaults();
  explicit TPLCModem(const std::string& text);
  int MaxFrameLength() const override { return 50; }
};

class TComWithEcho : public TCom {
 public:
  static TSerialParams Defaults();
  explicit TComWithEcho(const std::string& text, std::uint8_t type = kPortCom);
};

class TMBUS final : public TComWithEcho {
 public:
  explicit TMBUS(const std::string& text) : TComWithEcho(text, kPortMBUS) {}
};

class TCL final : public TComWithEcho {
 public:
  explicit TCL(const std::string& text) : TComWithEcho(text, kPortCL) {}
};
