#pragma once
// The AT dialogue with a modem in command mode, as the modem configuration needs it:
// every command starts on an empty input, and its reply is read up to the modem's final
// result code, so a reply that comes in two pieces, or late, is never taken for the
// reply of the next command.
#include <string>
#include <vector>

#include "com/Port.h"

enum class AtResult { None, Ok, Error };

// The final result code a reply line is, if any: "OK" or numeric "0"; "ERROR", numeric
// "4", "+CME ERROR: ..." or "+CMS ERROR: ...".
AtResult AtFinalResult(const std::string& line);

struct TAtReply {
  std::vector<std::string> lines;  // trimmed, without blank lines and the command's echo
  AtResult result = AtResult::None;
  bool Ok() const { return result == AtResult::Ok; }
  // A line of the reply is exactly text.
  bool HasLine(const std::string& text) const;
};

class TAtLine {
 public:
  // pauseAfterReplyMs: the rest a modem gets after each reply before the next command.
  explicit TAtLine(TPort& line, int pauseAfterReplyMs = 300) : line_(line), pauseMs_(pauseAfterReplyMs) {}

  // Clears the input, sends "AT" + the trimmed command + CR (an empty command sends
  // nothing and only listens) and reads until a final result code or `seconds` pass.
  // "Нет связи с модемом" when the command cannot be written or nothing at all comes
  // back; a bare "AT" that nobody answers is an empty reply instead.
  TAtReply Command(const std::string& command, int seconds);
  // Command, then "Ошибка в строке запроса к модему: " + command unless the result is OK.
  void CommandExpectOk(const std::string& command, int seconds);

 private:
  TPort& line_;
  int pauseMs_;
};
