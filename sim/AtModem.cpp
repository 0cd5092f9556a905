#include "AtModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;
// Busy, no dial tone and a refused dial are known almost at once.
constexpr std::int64_t kQuickResultUs = 300'000;
constexpr std::size_t kMaxCommandLine = 256;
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

const char* resultText(TDialResult result) {
  switch (result) {
    case TDialResult::Busy: return "BUSY";
    case TDialResult::NoDialTone: return "NO DIAL TONE";
    case TDialResult::Error: return "ERROR";
    default: return "NO CARRIER";
  }
}

// Where the command starts: real modems skip whatever comes before "AT" (or "at").
std::size_t findAt(const std::string& line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T')
      return i;
  return std::string::npos;
}

std::string threeDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

}  // namespace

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

TAtModem::TAtModem(TVirtualLine& line, TModemConfig config, TLog log)
    : line_(line), config_(std::move(config)), log_(std::move(log)) {
  factoryReset();
}

void TAtModem::factoryReset() {
  echo_ = true;
  registers_.fill(0);
  registers_[2] = '+';
  registers_[3] = '\r';
  registers_[4] = '\n';
  registers_[5] = 8;
  registers_[7] = 50;
  registers_[12] = 50;
}

void TAtModem::note(const std::string& line) const {
  if (log_) log_(line);
}

void TAtModem::reply(const std::string& text) {
  const std::string framed = "\r\n" + text + "\r\n";
  for (char c : framed) out_.push_back(static_cast<std::uint8_t>(c));
}

void TAtModem::receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) {
  TBytes forward;
  for (std::size_t i = 0; i < length; ++i) {
    switch (state_) {
      case TState::Idle:
      case TState::Escaped: commandByte(data[i], nowUs); break;
      case TState::Dialing: abortDial(); break;
      case TState::Data: dataByte(data[i], nowUs, forward); break;
    }
  }
  if (!forward.empty()) toLine(forward, nowUs);
}

void TAtModem::commandByte(std::uint8_t byte, std::int64_t now) {
  if (echo_) out_.push_back(byte);
  if (byte == '\r') {
    const std::string line = std::move(commandLine_);
    commandLine_.clear();
    executeLine(line, now);
  } else if (byte == 8 && !commandLine_.empty()) {
    commandLine_.pop_back();
  } else if (byte != '\n' && commandLine_.size() < kMaxCommandLine) {
    commandLine_ += static_cast<char>(byte);
  }
}

void TAtModem::executeLine(const std::string& line, std::int64_t now) {
  const std::size_t at = findAt(line);
  if (at == std::string::npos) return;  // noise, or frames sent after the call ended
  note("at " + line.substr(at));
  const auto commands = parseAtCommands(line.substr(at + 2));
  if (!commands) {
    reply("ERROR");
    return;
  }
  std::string info;
  std::string result = "OK";
  for (const auto& command : *commands) {
    result = execute(command, now, info);
    if (result != "OK") break;
  }
  for (char c : info) out_.push_back(static_cast<std::uint8_t>(c));
  if (!result.empty()) reply(result);
}

// The final result of one command: "OK", another result code, or empty when the result
// comes later (a dial).
std::string TAtModem::execute(const TAtCommand& command, std::int64_t now, std::string& info) {
  const std::string& name = command.name;
  const int n = command.number;
  if (name == "E") {
    if (n > 1) return "ERROR";
    echo_ = n == 1;
  } else if (name == "H") {
    if (n <= 0) {
      endCall(now);
      note("hangup");
    }
  } else if (name == "Z" || name == "&F") {
    if (name == "Z" && state_ == TState::Escaped) {
      endCall(now);
      note("hangup");
    }
    factoryReset();
  } else if (name == "O") {
    if (state_ != TState::Escaped) return "NO CARRIER";
    state_ = TState::Data;
    lastRxUs_ = now;
    note("online");
    return kConnect;
  } else if (name == "S") {
    if (command.query) info += "\r\n" + threeDigits(registers_[n]) + "\r\n";
    else registers_[n] = *command.value;
  } else if (name == "I") {
    info += "\r\nmeter-sim AT modem\r\n";
  } else if (name == "D") {
    if (state_ == TState::Escaped) return "ERROR";
    dial(command.dial, now);
    return "";
  }
  return "OK";
}

void TAtModem::dial(const std::string& dialString, std::int64_t now) {
  note("dial " + dialString);
  const std::string digits = dialledDigits(dialString);
  dialResult_ = TDialResult::Meter;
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
      if (ringsSent_ < config_.rings) return dialStartUs_ + (ringsSent_ + 1) * kSecondUs;
      return dialStartUs_ + config_.rings * kSecondUs + std::int64_t{config_.connectDelayMs} * 1000;
    case TDialResult::NoCarrier: {
      const std::int64_t waitMs = config_.noCarrierMs >= 0 ? config_.noCarrierMs : registers_[7] * 1000;
      return dialStartUs_ + waitMs * 1000;
    }
    case TDialResult::Silent: return std::nullopt;
    default: return dialStartUs_ + kQuickResultUs;
  }
}

void TAtModem::dialEvent(std::int64_t now) {
  if (dialResult_ != TDialResult::Meter) {
    state_ = TState::Idle;
    reply(resultText(dialResult_));
    note("dial-result " + dialResultName(dialResult_));
  } else if (ringsSent_ < config_.rings) {
    ++ringsSent_;
    reply("RINGING");
    note("ringing");
  } else {
    state_ = TState::Data;
    lastRxUs_ = now;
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
  if (dialResult_ != TDialResult::Silent) reply("NO CARRIER");
}

// "+++" is the escape only with a guard time of silence before the first "+" and after
// the last; until that is certain the pluses are held back, and go on to the line as data
// when anything else follows too soon.
void TAtModem::dataByte(std::uint8_t byte, std::int64_t now, TBytes& forward) {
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

void TAtModem::poll(std::int64_t nowUs) {
  line_.poll(nowUs);
  if (state_ != TState::Data) {
    // Whatever the far side still sends while no call carries it is lost.
    std::uint8_t scratch[256];
    while (line_.take(scratch, sizeof scratch, nowUs) > 0) {
    }
  } else if (answering_ && !line_.nextEventUs()) {
    answering_ = false;
    ++answers_;
  }
  for (auto due = dialEventUs(); due && *due <= nowUs; due = dialEventUs()) dialEvent(nowUs);
  if (escapeAtUs_ && *escapeAtUs_ <= nowUs) escape();
}

std::size_t TAtModem::take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) {
  std::size_t n = std::min(maxLength, out_.size());
  std::copy_n(out_.begin(), n, out);
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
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
  if (!out_.empty()) earliest(0);
  earliest(line_.nextEventUs());
  earliest(dialEventUs());
  earliest(escapeAtUs_);
  return next;
}

}  // namespace sim
