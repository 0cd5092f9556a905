#pragma once
// The commands of one AT command line, taken apart: "AT&FE1S7=30" is &F, E1, S7=30, and
// "AT+CMEE=1;+CPIN?" is +CMEE=1, +CPIN?. The names the modem knows are fixed here;
// anything else makes the whole line an error, as a real modem answers ERROR without
// running any of it.
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct TAtCommand {
  std::string name;          // "E", "H", "Z", "O", "D", "S", "&F", "&C", ...
  int number = -1;           // the digits after the name (S: the register); -1 if none
  std::optional<int> value;  // S<n>=<value>
  bool query = false;        // S<n>?
  std::string dial;          // D: the rest of the line, as typed
  // Extended commands ("+CPIN"): query with "?", test with "=?", set with "=" and the
  // parameters, double quotes taken off.
  bool test = false;
  bool set = false;
  std::vector<std::string> params;
};

// The text after "AT". Returns nothing when a command is unknown or malformed.
std::optional<std::vector<TAtCommand>> parseAtCommands(const std::string& afterAt);

// "T555-12 34" -> "5551234": the digits that select the far side.
std::string dialledDigits(const std::string& dial);

}  // namespace sim
