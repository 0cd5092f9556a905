#include "AtLine.h"

#include <stdexcept>

#include "Clock.h"
#include "LinkEvents.h"

namespace {

constexpr const char* kNoModem = "Нет связи с модемом";

std::string trim(const std::string& s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The reply as lines: a modem ends its lines with CR LF, or with CR alone in numeric
// mode. The last piece is incomplete until its line end has come.
std::vector<std::string> splitLines(const std::string& text, bool& lastComplete) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  lastComplete = current.empty();
  if (!current.empty()) lines.push_back(current);
  return lines;
}

TAtReply parseReply(const std::string& text, const std::string& echo, bool whole) {
  bool lastComplete = false;
  TAtReply reply;
  bool echoSeen = echo.empty();
  const auto lines = splitLines(text, lastComplete);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = trim(lines[i]);
    if (line.empty()) continue;
    // The echo comes first when the modem repeats what it is typed.
    if (!echoSeen && reply.lines.empty() && line == echo) {
      echoSeen = true;
      continue;
    }
    reply.lines.push_back(line);
    const bool complete = i + 1 < lines.size() || lastComplete;
    if ((complete || whole) && reply.result == AtResult::None) reply.result = AtFinalResult(line);
  }
  return reply;
}

}  // namespace

AtResult AtFinalResult(const std::string& line) {
  if (line == "OK" || line == "0") return AtResult::Ok;
  if (line == "ERROR" || line == "4" || line.rfind("+CME ERROR", 0) == 0 || line.rfind("+CMS ERROR", 0) == 0)
    return AtResult::Error;
  return AtResult::None;
}

bool TAtReply::HasLine(const std::string& text) const {
  for (const auto& l : lines)
    if (l == text) return true;
  return false;
}

TAtReply TAtLine::Command(const std::string& command, int seconds) {
  // Whatever the modem said before (a late reply, "Call Ready") is not this command's reply.
  line_.Purge();
  std::string sent;
  if (!command.empty()) {
    sent = "AT" + trim(command);
    ReportLinkLine(LinkLineKind::ModemSent, sent);
    const std::string text = sent + "\r";
    if (line_.Write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size())) !=
        static_cast<int>(text.size()))
      throw std::runtime_error(kNoModem);
  }
  const std::int64_t deadline = monotonicMs() + std::int64_t{seconds} * 1000;
  std::string received;
  TAtReply reply;
  for (;;) {
    const std::int64_t left = deadline - monotonicMs();
    if (left <= 0) break;
    std::uint8_t buf[64];
    const int n = line_.ReadStrict(buf, sizeof buf, static_cast<int>(left));
    if (n <= 0) break;
    received.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    reply = parseReply(received, sent, false);
    if (reply.result != AtResult::None) break;
  }
  if (received.empty()) {
    // A modem in data mode, or one that only wakes up on the next "AT", may not answer it.
    if (sent == "AT") return reply;
    throw std::runtime_error(kNoModem);
  }
  reply = parseReply(received, sent, true);
  ReportModemReply(received);
  sleepMs(pauseMs_);
  return reply;
}

void TAtLine::CommandExpectOk(const std::string& command, int seconds) {
  if (!Command(command, seconds).Ok()) throw std::runtime_error("Ошибка в строке запроса к модему: " + command);
}
