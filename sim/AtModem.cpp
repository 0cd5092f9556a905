/*
 * Simulates a dial-up AT modem between the host program and a virtual line to the meter. Host
 * bytes enter through receive(). In command mode they build a line that runs on carriage return;
 * while dialing, any byte cancels the call; in a call, they pass the "+++" escape check and go on
 * to the line. Replies wait in out_, each tagged with the baud it was sent at, or in later_ with a
 * due time. poll() advances dial progress, the escape guard and due replies; take() gives the host
 * those replies before any line bytes. nextEventUs() tells when poll() next has work.
 */
#include "AtModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;
// Busy, no dial tone and a refused dial are known almost at once.
constexpr std::int64_t kQuickResultUs = 300'000;
// Bytes past this length are dropped, but the carriage return still runs the cut line.
constexpr std::size_t kMaxCommandLine = 256;
// The result of both a completed dial and "O"; in numeric mode resultText turns it into "1".
constexpr const char* kConnect = "CONNECT 9600";

struct TResultName {
  TDialResult result;
  const char* name;
};
constexpr TResultName kResultNames[] = {
    {TDialResult::Meter, "meter"},          {TDialResult::Busy, "busy"},
    {TDialResult::NoCarrier, "no-carrier"}, {TDialResult::NoDialTone, "no-dial-tone"},
    {TDialResult::Error, "error"},          {TDialResult::Silent, "silent"},
};

// The default branch serves NoCarrier. dialEvent never passes Meter here, and Silent never gets a
// dial event.
const char* dialResultText(TDialResult result) {
  switch (result) {
    case TDialResult::Busy: return "BUSY";
    case TDialResult::NoDialTone: return "NO DIAL TONE";
    case TDialResult::Error: return "ERROR";
    default: return "NO CARRIER";
  }
}

// Where the command starts: real modems skip whatever comes before "AT" (or "at").
std::size_t findAt(const std::string& line) {
  // Matches "AT", "at" or mixed case at the first place it occurs; for "xxaT E1" it returns 2.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T')
      return i;
  return std::string::npos;
}

// S-register queries answer in three digits: 7 becomes "007".
std::string threeDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The log shows that a PIN was sent, never the PIN: "+CPIN=****", "+CLCK="SC",0,****".
std::string maskedPins(std::string line) {
  // Both masks run to the command's ";" or to the line end. "+CPIN=1234;+CMEE=1" becomes
  // "+CPIN=****;+CMEE=1". The test form "+CPIN=?" stays as it is. upper() keeps the length, so its
  // indexes fit the original line.
  const auto end = [&line](std::size_t from) {
    const std::size_t semicolon = line.find(';', from);
    return semicolon == std::string::npos ? line.size() : semicolon;
  };
  std::size_t at = upper(line).find("+CPIN=");
  if (at != std::string::npos && at + 6 < line.size() && line[at + 6] != '?')
    line.replace(at + 6, end(at + 6) - (at + 6), "****");
  at = upper(line).find("+CLCK=");
  if (at != std::string::npos) {
    const std::size_t first = line.find(',', at);
    const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    // The comma search is not bounded by the ";", so the second comma must come before end(at) for
    // the PIN to belong to this +CLCK.
    if (second != std::string::npos && second < end(at)) line.replace(second + 1, end(at) - second - 1, "****");
  }
  return line;
}

constexpr std::pair<TSimState, const char*> kSimNames[] = {{TSimState::None, "none"},
                                                            {TSimState::Ready, "ready"},
                                                            {TSimState::Locked, "locked"},
                                                            {TSimState::Pin, "pin"},
                                                            {TSimState::Puk, "puk"}};

}  // namespace

std::optional<TSimState> simStateFromName(const std::string& name) {
  for (const auto& [state, text] : kSimNames)
    if (name == text) return state;
  return std::nullopt;
}

std::optional<TDialResult> dialResultFromName(const std::string& name) {
  for (const auto& entry : kResultNames)
    if (name == entry.name) return entry.result;
  return std::nullopt;
}

std::string dialResultName(TDialResult result) {
  for (const auto& entry : kResultNames)
    if (entry.result == result) return entry.name;
  return "?";
}

// A Locked card starts ready but with its lock on, and a Puk card starts with no attempts.
// profile_.speed is set before factoryReset() because the reset keeps the current speed.
TAtModem::TAtModem(TVirtualLine& line, TModemConfig config, TLog log)
    : line_(line),
      config_(std::move(config)),
      log_(std::move(log)),
      sim_(config_.sim == TSimState::Locked ? TSimState::Ready : config_.sim),
      pinLock_(config_.sim == TSimState::Locked || config_.sim == TSimState::Pin || config_.sim == TSimState::Puk),
      attemptsLeft_(config_.sim == TSimState::Puk ? 0 : config_.pinAttempts) {
  profile_.speed = config_.speed;
  factoryReset();
}

// &F: the factory profile. The serial speed stays: the computer could no longer be heard.
void TAtModem::factoryReset() {
  // Every other setting returns to the TProfile defaults. Of the registers set here, this file
  // reads only S7, in dialEventUs, as the seconds to wait for a carrier.
  const int speed = profile_.speed;
  profile_ = TProfile{};
  profile_.speed = speed;
  auto& r = profile_.registers;
  r[2] = '+';
  r[3] = '\r';
  r[4] = '\n';
  r[5] = 8;
  r[7] = 50;
  r[12] = 50;
}

void TAtModem::note(const std::string& line) const {
  if (log_) log_(line);
}

// While a line runs, lineBaud_ holds the baud it came at. So "AT+IPR=19200" sent at 9600 still
// gets its OK at 9600.
int TAtModem::replyBaud() const { return lineBaud_ ? *lineBaud_ : outBaud(); }

// The baud tag lets take() drop replies the host cannot hear at its current speed.
void TAtModem::emit(const std::string& bytes) { out_.push_back({replyBaud(), TBytes(bytes.begin(), bytes.end())}); }

void TAtModem::emitLater(std::int64_t dueUs, const std::string& bytes) {
  // The baud is fixed when the reply is scheduled, not when it falls due.
  later_.push_back({dueUs, replyBaud(), bytes});
}

std::string TAtModem::resultText(const std::string& code) const {
  // In verbose mode every code is framed by CR LF. In numeric mode the table gives digits, and any
  // CONNECT variant gives "1". Codes not in the table, such as "RINGING" or "+CME ERROR: 16", go
  // out as text followed by CR.
  if (profile_.verbose) return "\r\n" + code + "\r\n";
  static const std::pair<const char*, const char*> kNumbers[] = {
      {"OK", "0"}, {"RING", "2"}, {"NO CARRIER", "3"}, {"ERROR", "4"}, {"NO DIAL TONE", "6"}, {"BUSY", "7"},
      {"NO ANSWER", "8"}};
  for (const auto& [word, number] : kNumbers)
    if (code == word) return std::string(number) + "\r";
  if (code.rfind("CONNECT", 0) == 0) return "1\r";
  return code + "\r";
}

std::string TAtModem::infoText(const std::string& line) const {
  return profile_.verbose ? "\r\n" + line + "\r\n" : line + "\r\n";
}

void TAtModem::reply(const std::string& text) { emit(resultText(text)); }

void TAtModem::receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) {
  TBytes forward;
  const int host = hostBaud();
  // The mode and speed checks use the state at the start of the chunk. Inside the loop each byte
  // uses the current state_, so for "ATD1\rX" the dial starts and the "X" then cancels it.
  const bool commandMode = state_ == TState::Idle || state_ == TState::Escaped;
  // With automatic speed (0), the modem takes on whatever baud the host is sending at.
  if (commandMode && profile_.speed == 0 && host != 0) detectedBaud_ = host;
  // At another speed than its own the modem hears noise, and no command in it.
  if (commandMode && profile_.speed != 0 && host != 0 && host != profile_.speed) {
    note("noise at " + std::to_string(host) + " baud");
    commandLine_.clear();
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    switch (state_) {
      case TState::Idle:
      case TState::Escaped: commandByte(data[i], nowUs); break;
      case TState::Dialing: abortDial(); break;
      case TState::Data: dataByte(data[i], nowUs, forward); break;
    }
  }
  // Data bytes of the whole chunk reach the line in one write, after any held "+" characters.
  if (!forward.empty()) toLine(forward, nowUs);
}

void TAtModem::commandByte(std::uint8_t byte, std::int64_t now) {
  // Every byte is echoed, including the CR and backspace, unless "*" silences the modem.
  if (profile_.echo && !config_.silentOn.count("*")) emit(std::string(1, static_cast<char>(byte)));
  if (byte == '\r') {
    // commandLine_ is cleared after the move so that the next line starts empty.
    const std::string line = std::move(commandLine_);
    commandLine_.clear();
    executeLine(line, now);
  } else if (byte == 8 && !commandLine_.empty()) {
    commandLine_.pop_back();
  } else if (byte != '\n' && commandLine_.size() < kMaxCommandLine) {
    commandLine_ += static_cast<char>(byte);
  }
}

bool TAtModem::listed(const std::set<std::string>& names, const TAtCommand& command) const {
  // Matches the bare name or the name with its number, so a set holding "E1" catches E1 but not E0
  // or a bare E, whose number is -1.
  return names.count(command.name) > 0 ||
         (command.number >= 0 && names.count(command.name + std::to_string(command.number)) > 0);
}

void TAtModem::executeLine(const std::string& line, std::int64_t now) {
  const std::size_t at = findAt(line);
  if (at == std::string::npos) return;  // noise, or frames sent after the call ended
  note("at " + maskedPins(line.substr(at)));
  // With "*" silenced, the line is logged but gets no reply at all.
  if (config_.silentOn.count("*")) return;
  // The reply to a line goes out at the speed the line came at, even when +IPR changes it.
  lineBaud_ = outBaud();
  // The destructor clears lineBaud_ on every return path below, including the silent and ERROR
  // ones.
  struct Reset {
    std::optional<int>& baud;
    ~Reset() { baud.reset(); }
  } reset{lineBaud_};
  const auto commands = parseAtCommands(line.substr(at + 2));
  if (!commands) {
    reply("ERROR");
    return;
  }
  std::vector<std::string> info;
  std::string result = "OK";
  for (const auto& command : *commands) {
    // A silenced command ends the line with no info and no result. Commands before it on the line
    // have already taken effect.
    if (listed(config_.silentOn, command)) return;
    result = listed(config_.errorOn, command) ? "ERROR" : execute(command, now, info);
    // The first result other than OK stops the line, including the empty result of a dial. Info
    // lines collected so far are still sent before the result.
    if (result != "OK") break;
  }
  for (const auto& text : info) emit(infoText(text));
  if (result.empty()) return;  // a dial: the result comes later
  // splitPauseMs sends the final result later, apart from the info lines before it.
  if (config_.splitPauseMs > 0) emitLater(now + std::int64_t{config_.splitPauseMs} * 1000, resultText(result));
  else emit(resultText(result));
}

// The final result of one command: "OK", another result code, or empty when the result
// comes later (a dial).
std::string TAtModem::execute(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info) {
  const std::string& name = command.name;
  const int n = command.number;
  // name is never empty, because the parser always sets it.
  if (name[0] == '+') return extended(command, now, info);
  if (name == "E") {
    if (n > 1) return "ERROR";
    // A bare "E" or "V" has number -1 and so turns the setting off, as E0 or V0 does.
    profile_.echo = n == 1;
  } else if (name == "V") {
    if (n > 1) return "ERROR";
    profile_.verbose = n == 1;
  } else if (name == "H") {
    // Only H and H0 hang up; H1 answers OK and does nothing.
    if (n <= 0) {
      endCall(now);
      note("hangup");
    }
  } else if (name == "Z" || name == "&F") {
    if (name == "Z" && state_ == TState::Escaped) {
      endCall(now);
      note("hangup");
    }
    // Z restores the profile saved by &W, speed included; with nothing saved it behaves like &F. Z
    // in escaped mode also ends the call.
    if (name == "Z" && saved_) profile_ = *saved_;
    else factoryReset();
  } else if (name == "&W") {
    saved_ = profile_;
    note("profile saved");
  } else if (name == "O") {
    if (state_ != TState::Escaped) return "NO CARRIER";
    state_ = TState::Data;
    lastRxUs_ = now;
    note("online");
    return kConnect;
  } else if (name == "S") {
    // The parser guarantees n is in 0..255 and that value is present whenever query is false.
    if (command.query) info.push_back(threeDigits(profile_.registers[n]));
    else profile_.registers[n] = *command.value;
  } else if (name == "I") {
    info.push_back("meter-sim AT modem");
  } else if (name == "D") {
    if (state_ == TState::Escaped) return "ERROR";
    dial(command.dial, now);
    // An empty result means no reply yet; dialEvent or abortDial gives the result later.
    return "";
  }
  return "OK";
}

std::string TAtModem::extended(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info) {
  if (command.name == "+CPIN") return pinCommand(command, now, info);
  if (command.name == "+CLCK") return lockCommand(command, info);
  if (command.name == "+IPR") return speedCommand(command, info);
  // +CMEE: how errors of the SIM and the network are reported.
  if (command.query) info.push_back("+CMEE: " + std::to_string(profile_.cmee));
  else if (command.test) info.push_back("+CMEE: (0-2)");
  else if (command.set && (command.params[0] == "0" || command.params[0] == "1" || command.params[0] == "2"))
    profile_.cmee = command.params[0][0] - '0';
  else return "ERROR";
  return "OK";
}

std::string TAtModem::cmeError(int code) const {
  static const std::map<int, const char*> kTexts = {{3, "operation not allowed"}, {4, "operation not supported"},
                                                    {10, "SIM not inserted"},     {11, "SIM PIN required"},
                                                    {12, "SIM PUK required"},     {16, "incorrect password"}};
  // cmee 0 gives plain ERROR, 1 the number, 2 the text. kTexts.at would throw for a code missing
  // from it, but every caller here passes one of its six codes.
  if (profile_.cmee == 0) return "ERROR";
  if (profile_.cmee == 1) return "+CME ERROR: " + std::to_string(code);
  return std::string("+CME ERROR: ") + kTexts.at(code);
}

// A card that is missing, or still wants its PIN or PUK, takes no lock command.
std::string TAtModem::simNotUsable() const {
  switch (sim_) {
    case TSimState::None: return cmeError(10);
    case TSimState::Pin: return cmeError(11);
    case TSimState::Puk: return cmeError(12);
    default: return {};
  }
}

std::string TAtModem::wrongPin() {
  // +CPIN and +CLCK share this count. With pinAttempts 3, the third wrong password in a row moves
  // the card to Puk and answers code 12.
  if (--attemptsLeft_ <= 0) {
    attemptsLeft_ = 0;
    sim_ = TSimState::Puk;
    note("pin rejected, sim locked to its puk");
    return cmeError(12);
  }
  note("pin rejected, " + std::to_string(attemptsLeft_) + " left");
  return cmeError(16);
}

std::string TAtModem::pinCommand(const TAtCommand& command, std::int64_t now, std::vector<std::string>& info) {
  if (sim_ == TSimState::None) return cmeError(10);
  if (command.query) {
    // sim_ is never Locked, because the constructor maps it to Ready, so only these three states
    // are reported.
    info.push_back(sim_ == TSimState::Ready ? "+CPIN: READY" : sim_ == TSimState::Pin ? "+CPIN: SIM PIN" : "+CPIN: SIM PUK");
    return "OK";
  }
  if (command.test) return "OK";
  if (!command.set) return "ERROR";
  if (sim_ == TSimState::Ready) return cmeError(3);
  // Only a card waiting for its PIN reaches the comparison below.
  if (sim_ == TSimState::Puk) return cmeError(12);  // unblocking with the PUK is not modelled
  if (command.params[0] != config_.pin) return wrongPin();
  sim_ = TSimState::Ready;
  attemptsLeft_ = config_.pinAttempts;
  note("pin accepted");
  // The card and then the network come up a while after the PIN, unasked.
  const std::int64_t ready = now + std::int64_t{config_.readyAfterMs} * 1000;
  emitLater(ready, infoText("+CPIN: READY"));
  // With readyAfterMs 500, "+CPIN: READY" comes 0.5 s after the PIN and "Call Ready" 1 s after it.
  emitLater(ready + std::int64_t{config_.readyAfterMs} * 1000, infoText("Call Ready"));
  return "OK";
}

std::string TAtModem::lockCommand(const TAtCommand& command, std::vector<std::string>& info) {
  if (sim_ == TSimState::None) return cmeError(10);
  if (command.test) {
    info.push_back("+CLCK: (\"SC\")");
    return "OK";
  }
  if (!command.set || command.params.size() < 2) return "ERROR";
  // The facility must be "SC" in all upper or all lower case; "Sc" is refused as unsupported.
  if (command.params[0] != "SC" && command.params[0] != "sc") return cmeError(4);
  if (const std::string refused = simNotUsable(); !refused.empty()) return refused;
  const std::string& mode = command.params[1];
  // Mode 2 queries the lock without a password. Modes 0 and 1 need the third parameter to be the
  // PIN, and a mismatch uses up an attempt.
  if (mode == "2") {
    info.push_back(pinLock_ ? "+CLCK: 1" : "+CLCK: 0");
    return "OK";
  }
  if (mode != "0" && mode != "1") return "ERROR";
  if (command.params.size() < 3 || command.params[2] != config_.pin) return wrongPin();
  pinLock_ = mode == "1";
  attemptsLeft_ = config_.pinAttempts;
  note(pinLock_ ? "pin lock on" : "pin lock off");
  return "OK";
}

std::string TAtModem::speedCommand(const TAtCommand& command, std::vector<std::string>& info) {
  static const std::set<int> kSpeeds = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  if (command.query) {
    info.push_back("+IPR: " + std::to_string(profile_.speed));
    return "OK";
  }
  if (command.test) {
    info.push_back("+IPR: (),(0,1200,2400,4800,9600,19200,38400,57600,115200)");
    return "OK";
  }
  const std::string& value = command.set ? command.params[0] : std::string();
  // The six-digit cap and the digits-only test keep std::stoi from throwing. 0 selects automatic
  // speed. A bare "+IPR" with no "=" has an empty value and gets ERROR.
  if (value.empty() || value.size() > 6 ||
      !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      !kSpeeds.count(std::stoi(value)))
    return "ERROR";
  profile_.speed = std::stoi(value);
  note(profile_.speed ? "speed " + std::to_string(profile_.speed) : "speed auto");
  return "OK";
}

void TAtModem::dial(const std::string& dialString, std::int64_t now) {
  note("dial " + dialString);
  const std::string digits = dialledDigits(dialString);
  dialResult_ = TDialResult::Meter;
  // With no numbers configured, every dial reaches the meter. Otherwise the digits must match a
  // key exactly ("T555-12 34" is looked up as "5551234"), and anything unlisted gets no carrier.
  if (!config_.numbers.empty()) {
    const auto found = config_.numbers.find(digits);
    dialResult_ = found == config_.numbers.end() ? TDialResult::NoCarrier : found->second;
  }
  state_ = TState::Dialing;
  dialStartUs_ = now;
  ringsSent_ = 0;
}

std::optional<std::int64_t> TAtModem::dialEventUs() const {
  if (state_ != TState::Dialing) return std::nullopt;
  switch (dialResult_) {
    case TDialResult::Meter:
      // The rings come one second apart, then the connect. With rings 2 and connectDelayMs 500:
      // RINGING at +1 s and +2 s, CONNECT at +2.5 s.
      if (ringsSent_ < config_.rings) return dialStartUs_ + (ringsSent_ + 1) * kSecondUs;
      return dialStartUs_ + config_.rings * kSecondUs + std::int64_t{config_.connectDelayMs} * 1000;
    case TDialResult::NoCarrier: {
      // A negative noCarrierMs falls back to S7 in seconds; with the factory 50, NO CARRIER comes
      // after 50 s.
      const std::int64_t waitMs = config_.noCarrierMs >= 0 ? config_.noCarrierMs : profile_.registers[7] * 1000;
      return dialStartUs_ + waitMs * 1000;
    }
    // A silent dial never ends by itself; only a byte from the host cancels it.
    case TDialResult::Silent: return std::nullopt;
    default: return dialStartUs_ + kQuickResultUs;
  }
}

void TAtModem::dialEvent(std::int64_t now) {
  // Each call handles one step. poll() calls it again while steps are due, so a late poll still
  // sends every ring before the connect.
  if (dialResult_ != TDialResult::Meter) {
    state_ = TState::Idle;
    reply(dialResultText(dialResult_));
    note("dial-result " + dialResultName(dialResult_));
  } else if (ringsSent_ < config_.rings) {
    ++ringsSent_;
    reply("RINGING");
    note("ringing");
  } else {
    state_ = TState::Data;
    lastRxUs_ = now;
    // A new call restarts the answer count that dropAfter is measured against.
    answers_ = 0;
    answering_ = false;
    reply(kConnect);
    note("connect");
  }
}

// Any key pressed while the modem dials cancels the call; the key itself is lost.
void TAtModem::abortDial() {
  state_ = TState::Idle;
  note("abort");
  // A silent dial stays silent even when cancelled.
  if (dialResult_ != TDialResult::Silent) reply("NO CARRIER");
}

// "+++" is the escape only with a guard time of silence before the first "+" and after
// the last; until that is certain the pluses are held back, and go on to the line as data
// when anything else follows too soon.
void TAtModem::dataByte(std::uint8_t byte, std::int64_t now, TBytes& forward) {
  // Only the first "+" needs the quiet time before it. After "+++", a fourth "+" or any other byte
  // before escapeAtUs_ sends the three held pluses and that byte to the line, and cancels the
  // escape.
  const bool quietBefore = now - lastRxUs_ >= guardUs();
  if (byte == '+' && plusCount_ < 3 && (plusCount_ > 0 || quietBefore)) {
    ++plusCount_;
    lastRxUs_ = now;
    if (plusCount_ == 3) escapeAtUs_ = now + guardUs();
    return;
  }
  for (; plusCount_ > 0; --plusCount_) forward.push_back('+');
  escapeAtUs_.reset();
  forward.push_back(byte);
  lastRxUs_ = now;
}

// Once the far side has hung up, the next bytes of the program find no carrier: the
// modem says so in their place, so the program learns it at its next exchange.
void TAtModem::toLine(const TBytes& bytes, std::int64_t now) {
  // A program that ends an answer the moment it is whole writes again before the next
  // poll: the answer it has is counted first.
  countFinishedAnswer();
  // With dropAfter 2, the write after the second finished answer gets NO CARRIER instead of
  // reaching the line, and the call ends.
  if (config_.dropAfter > 0 && answers_ >= config_.dropAfter) {
    endCall(now);
    reply("NO CARRIER");
    note("drop");
    return;
  }
  line_.receive(bytes.data(), bytes.size(), now);
}

void TAtModem::escape() {
  escapeAtUs_.reset();
  // The line is not purged, so "O" can take up the same call again.
  plusCount_ = 0;
  state_ = TState::Escaped;
  reply("OK");
  note("escape");
}

void TAtModem::endCall(std::int64_t now) {
  state_ = TState::Idle;
  plusCount_ = 0;
  escapeAtUs_.reset();
  answering_ = false;
  line_.purge(now);
}

void TAtModem::countFinishedAnswer() {
  // An answer counts once the host has taken some of its bytes (answering_, set in take) and the
  // line has no more events pending. Clearing answering_ makes each answer count once.
  if (state_ != TState::Data || !answering_ || line_.nextEventUs()) return;
  answering_ = false;
  ++answers_;
}

void TAtModem::poll(std::int64_t nowUs) {
  // The line advances first, so bytes falling due by nowUs are ready for the drain or for take().
  line_.poll(nowUs);
  if (state_ != TState::Data) {
    // Whatever the far side still sends while no call carries it is lost.
    std::uint8_t scratch[256];
    // Draining outside a call keeps stale meter bytes from reaching the host when the next call
    // connects.
    while (line_.take(scratch, sizeof scratch, nowUs) > 0) {
    }
  } else {
    countFinishedAnswer();
  }
  for (auto due = dialEventUs(); due && *due <= nowUs; due = dialEventUs()) dialEvent(nowUs);
  // The escape's OK goes straight into out_, ahead of any later_ words due at the same poll.
  if (escapeAtUs_ && *escapeAtUs_ <= nowUs) escape();
  // Words due by now, in the order of their time.
  std::stable_sort(later_.begin(), later_.end(), [](const TLater& a, const TLater& b) { return a.dueUs < b.dueUs; });
  // A stable sort keeps words with equal due times in the order they were scheduled.
  while (!later_.empty() && later_.front().dueUs <= nowUs) {
    const TLater& l = later_.front();
    out_.push_back({l.baud, TBytes(l.bytes.begin(), l.bytes.end())});
    later_.erase(later_.begin());
  }
}

std::size_t TAtModem::take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) {
  std::size_t n = 0;
  const int host = hostBaud();
  while (!out_.empty() && n < maxLength) {
    TOut& front = out_.front();
    // Sent at another speed than the computer listens at: noise that nobody reads.
    if (front.baud != 0 && host != 0 && front.baud != host) {
      // A reply tagged 0, or a host speed of 0, means no mismatch, and the reply is delivered.
      out_.pop_front();
      continue;
    }
    const std::size_t part = std::min(maxLength - n, front.bytes.size());
    std::copy_n(front.bytes.begin(), part, out + n);
    // A partly copied reply keeps its remaining bytes at the front for the next take().
    front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(part));
    n += part;
    if (front.bytes.empty()) out_.pop_front();
  }
  // Line bytes come only during a call and only after every queued reply.
  if (state_ == TState::Data && n < maxLength) {
    const std::size_t fromLine = line_.take(out + n, maxLength - n, nowUs);
    if (fromLine > 0) answering_ = true;
    n += fromLine;
  }
  return n;
}

std::optional<std::int64_t> TAtModem::nextEventUs() const {
  std::optional<std::int64_t> next;
  auto earliest = [&next](std::optional<std::int64_t> at) {
    if (at) next = next ? std::min(*next, *at) : *at;
  };
  // Queued replies report time 0, meaning they are already due.
  if (!out_.empty()) earliest(0);
  for (const auto& l : later_) earliest(l.dueUs);
  earliest(line_.nextEventUs());
  earliest(dialEventUs());
  earliest(escapeAtUs_);
  return next;
}

}  // namespace sim
