#pragma once
// A dial-up modem in front of a virtual line, as the program meets it on a serial port.
// Command mode: lines that end with CR, "AT" and chained commands, echo (on by default, as
// after &F), verbose result codes framed "\r\n<text>\r\n". ATD dials: the number decides
// what the far side does (a meter answers, busy, no carrier, ...). Data mode: bytes go to
// the line and its answers come back, until "+++" between two guard times of silence
// returns to command mode with the call still up, or the far side hangs up.
// Every command line and every change of state is logged, one line each.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "AtCommand.h"
#include "Bytes.h"
#include "SerialPeer.h"
#include "SimLog.h"
#include "VirtualLine.h"

namespace sim {

enum class TDialResult { Meter, Busy, NoCarrier, NoDialTone, Error, Silent };
// meter, busy, no-carrier, no-dial-tone, error, silent
std::optional<TDialResult> dialResultFromName(const std::string& name);
std::string dialResultName(TDialResult result);

struct TModemConfig {
  std::map<std::string, TDialResult> numbers{};  // by digits; empty: every number reaches the meter
  int connectDelayMs = 500;  // from the dial (or the last ring) to CONNECT
  int rings = 0;             // RINGING lines before CONNECT, one a second
  int noCarrierMs = -1;      // until NO CARRIER of an unanswered call; -1: the S7 wait
  int guardMs = 1000;        // silence before and after "+++"
  int dropAfter = 0;         // the far side hangs up after this many answers; 0: never
};

class TAtModem final : public TSerialPeer {
 public:
  enum class TState { Idle, Dialing, Data, Escaped };  // Escaped: command mode, call up

  TAtModem(TVirtualLine& line, TModemConfig config = {}, TLog log = {});

  void receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) override;
  void poll(std::int64_t nowUs) override;
  std::size_t take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) override;
  std::optional<std::int64_t> nextEventUs() const override;

  TState state() const { return state_; }
  bool echo() const { return echo_; }
  int answers() const { return answers_; }

 private:
  void commandByte(std::uint8_t byte, std::int64_t now);
  void executeLine(const std::string& line, std::int64_t now);
  std::string execute(const TAtCommand& command, std::int64_t now, std::string& info);
  void dial(const std::string& dialString, std::int64_t now);
  std::optional<std::int64_t> dialEventUs() const;
  void dialEvent(std::int64_t now);
  void abortDial();
  void dataByte(std::uint8_t byte, std::int64_t now, TBytes& forward);
  void toLine(const TBytes& bytes, std::int64_t now);
  void escape();
  void endCall(std::int64_t now);
  void factoryReset();
  void reply(const std::string& text);
  void note(const std::string& line) const;
  std::int64_t guardUs() const { return std::int64_t{config_.guardMs} * 1000; }

  TVirtualLine& line_;
  TModemConfig config_;
  TLog log_;
  TState state_ = TState::Idle;
  bool echo_ = true;
  std::array<int, 256> registers_{};
  std::string commandLine_;
  TBytes out_;  // the modem's own words for the host, due at once
  // The call being dialled.
  TDialResult dialResult_ = TDialResult::Meter;
  std::int64_t dialStartUs_ = 0;
  int ringsSent_ = 0;
  // Data mode.
  std::int64_t lastRxUs_ = 0;
  int plusCount_ = 0;
  std::optional<std::int64_t> escapeAtUs_;
  bool answering_ = false;
  int answers_ = 0;
};

}  // namespace sim
