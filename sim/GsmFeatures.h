#pragma once
// Which GSM blocks a meter offers is decided by the meter's kind and firmware number, the
// same two numbers the program reads before it touches the module; the virtual module
// follows them so a profile can put every gate on either side.
#include <cstdint>

namespace sim {

struct TGsmFeatures {
  bool timersAndServer = false;  // 136, 137, the routing flag
  bool timeSync = false;         // 138, 139, 254
  bool modelCheck = false;       // 250, 152
  bool radio = false;            // 241, 251
  bool stateAndRestart = false;  // 253, 240
};

// Kind 1..7 from the type code of parameter 0; 100 for anything else (or no type code).
int meterKind(std::uint16_t typeCode, bool readable = true);

TGsmFeatures gsmFeatures(int kind, int firmware);

}  // namespace sim
