#pragma once
// A remote meter behind a dial-up (or GSM) modem on a local serial port. Opening the
// port initialises the modem once, dials and waits for the carrier; the link is then
// held open between operations for the hold time, and closing it escapes to command
// mode and hangs up: a call left up silently costs the user money.
#include <memory>
#include <string>

#include "ModemPrm.h"
#include "com/Com.h"

// The line settings between the computer and a modem: no parity, no handshake, one stop
// bit, a 5 s wait for replies, 12 ms between the characters of one reply, no echo.
TSerialParams ModemLineParams(std::uint8_t port, std::uint32_t baud);

// What a dial reply means. Replies that are line errors throw their text instead.
enum class DialReply { Connected = 1, Ringing = 9, Other = 11 };
DialReply ClassifyDialReply(const std::string& reply);

class TModem final : public TPort {
 public:
  explicit TModem(const std::string& text);
  explicit TModem(const TModemPrm& prm);
  ~TModem() override;

  int Open() override;
  void Close() override;
  int Write(const std::uint8_t* buffer, int length) override;
  int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  int ReadAnswer(std::uint8_t* buffer, int maxLength, int timeoutMs, const TAnswerEnd& answer) override;
  void Purge() override { line_->Purge(); }
  std::uint8_t PortType() const override { return kPortModem; }
  bool SameSettings(const TPort& other) const override;

  // "AT" + command + CR, then the modem's reply (its echo skipped); an empty command
  // only collects the next reply.
  std::string SendAt(const std::string& command, int seconds);
  void SendAtExpectOk(const std::string& command, int seconds);

  // The carrier: the line's RLSD signal when the settings say so and the device can
  // report it (a pty cannot), otherwise the port's own link state.
  bool Connected();

  const TModemPrm& Prm() const { return prm_; }
  // 0 not initialised, 1 initialised with the line down, 2 connected.
  int LinkState() const { return state_; }

 private:
  void dial();
  void hangUp();
  int checkCarrierText(const std::uint8_t* buffer, int n);

  TModemPrm prm_;
  std::unique_ptr<TRS232> line_;
  int state_ = 0;
};
