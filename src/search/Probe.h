#pragma once
// One probe of the meter search: who answers this serial-number mask?
#include <string>

class TConnection;

enum class ProbeResult { NoAnswer, OneMeter, SeveralMeters };

struct TProbeAnswer {
  ProbeResult result = ProbeResult::NoAnswer;
  std::string serial;      // the answering meter's number (OneMeter)
  int status = 0;          // its status byte: a device error still means one meter is there
  bool answered = false;   // bytes came back (one meter, or several colliding)
};

// The longest answer a probe reads: header with serial number, function, parameter,
// status and the two bytes of parameter 0, CRC. More is never asked for at once.
inline constexpr int kProbeReadCap = 18;

// Reads parameter 0 (function 0x03, phase 0) from the meters that match mask, once,
// waiting timeoutMs for the answer. A checked answer with any status is one meter;
// an answer that fails its CRC or header is several meters talking at once; silence,
// a frame the line did not take and an echo are no answer. What the port throws by
// itself (cancel, a line that went away) ends the search and passes on.
TProbeAnswer Probe(TConnection& connection, const std::string& mask, int timeoutMs);
