#pragma once
// What a virtual GSM module is like: the modem it carries and how its test transmissions
// and time synchronisations end.
#include <cstdint>
#include <string>

namespace sim {

struct TGsmResult {
  std::uint8_t code = 128;  // 128 success, 128 + n failed at step n, 255 not available
  std::int16_t detail = 0;  // the modem's own error number that goes with a failure
};

struct TGsmConfig {
  std::string model = "M95FAR02A08";  // 69/250, begins with the modem model
  std::string signal = "21/0";        // 69/251: quality, "/" and the access technology
  std::string imei = "861234567890123";
  std::string imsi = "250011234567890";
  std::string ccid = "8970101234567890123";
  bool authMethod = true;             // 69/244 offered; else it answers status 3
  // A module that gives its passwords back (130, 135) as they were typed; the usual
  // module answers zeros.
  bool passwordsReadable = false;
  TGsmResult testResult;              // how every test transmission ends
  std::uint8_t syncResult = 101;      // how every synchronisation ends (101 corrected)
  int stepMs = 500;                   // each step of a transmission or synchronisation
  int restartMs = 3000;               // the module is away this long after a restart
  // The module's own clock at the first request it sees, seconds since 1970 (UTC);
  // 0 takes the host's clock then.
  std::int64_t clockStart = 0;
};

}  // namespace sim
