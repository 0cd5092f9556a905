#pragma once
// A dial-up or GSM modem in front of a virtual line, as the program meets it on a serial
// port. Command mode: lines that end with CR, "AT" and chained commands, echo (on by
// default, as after &F), result codes in words framed "\r\n<text>\r\n" or, after V0, as
// numbers ending in CR. ATD dials: the number decides what the far side does (a meter
// answers, busy, no carrier, ...). Data mode: bytes go to the line and its answers come
// back, until "+++" between two guard times of silence returns to command mode with the
// call still up, or the far side hangs up.
// A GSM modem's SIM card asks for its PIN (+CPIN), counts wrong PINs and locks itself to
// its PUK after the last one, and has its PIN lock switched with +CLCK. The modem's own
// serial speed is fixed with +IPR (0: found from each "AT"); bytes at another speed are
// noise to it, and its replies noise to the computer. &W keeps a profile that Z restores.
// Every command line (PINs masked) and every change of state is logged, one line each.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The SIM card: none, unlocked without a PIN lock, unlocked with its lock on (it will ask
// for the PIN at the next power-up), asking for its PIN, locked to its PUK.
enum class TSimState { None, Ready, Locked, Pin, Puk };
// none, ready, locked, pin, puk
std::optional<TSimState> simStateFromName(const std::string& name);

struct TModemConfig {
  std::map<std::string, TDialResult> numbers{};  // by digits; empty: every number reaches the meter
  int connectDelayMs = 500;  // from the dial (or the last ring) to CONNECT
  int rings = 0;             // RINGING lines before CONNECT, one a second
  int noCarrierMs = -1;      // until NO CARRIER of an unanswered call; -1: the S7 wait
  int guardMs = 1000;        // silence before and after "+++"
  int dropAfter = 0;         // the far side hangs up after this many answers; 0: never
  int speed = 0;             // the modem's serial speed; 0: taken from each "AT"
  TSimState sim = TSimState::Ready;
  std::string pin = "0000";
  int pinAttempts = 3;       // wrong PINs before the card wants its PUK
  int readyAfterMs = 1000;   // "+CPIN: READY", then "Call Ready", this long after a PIN is taken
  int splitPauseMs = 0;      // the final result code comes this long after the rest of a reply
  std::set<std::string> errorOn{};   // commands answered ERROR ("&F", "+CLCK", "S0")
  std::set<std::string> silentOn{};  // commands left without a reply; "*": the modem answers nothing
};

class TAtModem final : public TSerialPeer {
 public:
  enum class TState { Idle, Dialing, Data, Escaped };  // Escaped: command mode, call up

  TAtModem(TVirtualLine& line, TModemConfig config = {}, TLog log = {});

  // The speed the computer's side of the serial line is set to (0: unknown, heard at any
  // speed). A pty keeps what the program set on its end.
  void setHostBaud(std::function<int()> hostBaud) { hostBaud_ = std::move(hostBaud); }

  void receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) override;
  void poll(std::int64_t nowUs) override;
  std::size_t take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) override;
  std::optional<std::int64_t> nextEventUs() const override;

  TState state() const { return state_; }
  bool echo() const { return profile_.echo; }
  int answers() const { return answers_; }
  TSimState sim() const { return sim_; }
  int pinAttemptsLeft() const { return attemptsLeft_; }
  int speed() const { return profile_.speed; }

 private:
  // What &W keeps and Z restores.
  struct TProfile {
    bool echo = true;
    bool verbose = true;
    int cmee = 0;
    int speed = 0;
    std::array<int, 256> registers{};
  };
  // Words for the computer, and the speed they go out at (0: any).
  struct TOut {
    int baud;
    TBytes bytes;
  };
  struct TLater {
    std::int64_t dueUs;
    int baud;
    std::string bytes;
  };

  void commandBytes(const std::uint8_t* data, std::size_t length, std::int64_t now);
  void commandByte(std::uint8_t byte, std::int64_t now);
  void executeLine(const std::string& line, std::int64_t now);
  std::string execute(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info);
  std::string extended(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info);
  std::string pinCommand(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info);
  std::string lockCommand(const TAtCommand& command, std::vector<std::string>& info);
  std::string speedCommand(const TAtCommand& command, std::vector<std::string>& info);
  std::string wrongPin();
  std::string cmeError(int code) const;
  std::string simNotUsable() const;
  bool listed(const std::set<std::string>& names, const TAtCommand& command) const;
  void dial(const std::string& dialString, std::int64_t now);
  std::optional<std::int64_t> dialEventUs() const;
  void dialEvent(std::int64_t now);
  void abortDial();
  void dataByte(std::uint8_t byte, std::int64_t now, TBytes& forward);
  void toLine(const TBytes& bytes, std::int64_t now);
  void countFinishedAnswer();
  void escape();
  void endCall(std::int64_t now);
  void factoryReset();
  int hostBaud() const { return hostBaud_ ? hostBaud_() : 0; }
  int outBaud() const { return profile_.speed != 0 ? profile_.speed : detectedBaud_; }
  int replyBaud() const;
  void emit(const std::string& bytes);
  void emitLater(std::int64_t dueUs, const std::string& bytes);
  void reply(const std::string& text);
  std::string resultText(const std::string& code) const;
  std::string infoText(const std::string& line) const;
  void note(const std::string& line) const;
  std::int64_t guardUs() const { return std::int64_t{config_.guardMs} * 1000; }

  TVirtualLine& line_;
  TModemConfig config_;
  TLog log_;
  std::function<int()> hostBaud_;
  TState state_ = TState::Idle;
  TProfile profile_;
  std::optional<TProfile> saved_;
  int detectedBaud_ = 0;
  std::optional<int> lineBaud_;  // the speed of the command line being answered
  std::string commandLine_;
  std::deque<TOut> out_;        // due at once
  std::vector<TLater> later_;   // due at their time
  // The SIM card.
  TSimState sim_;
  bool pinLock_;
  int attemptsLeft_;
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
