#pragma once
// The ways a meter or a line goes wrong on purpose, so that the program's retries, checks
// and messages can be shown to work. One fault at a time, named, with at most one count.
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace sim {

enum class TFault {
  None,
  Silent,          // never answers
  BadCrc,          // answers with the last CRC byte flipped
  WrongFunction,   // answers another function code (correct CRC)
  WrongParameter,  // answers another parameter number (correct CRC)
  Truncate,        // sends only the first `count` bytes of the answer
  Garbage,         // sends as many bytes as the answer, none of them meaningful
  SilentAfter,     // answers `count` frames, then falls silent
  SilentFirst,     // lets the first `count` frames go unanswered, then answers
  Busy,            // answers every request with status 7 (device busy)
  WriteFails,      // answers every write with status 6 (memory operation impossible)
};

struct TFaultConfig {
  TFault kind = TFault::None;
  int count = 1;    // for Truncate, SilentAfter, SilentFirst
  int delayMs = 0;  // before the answer starts, with any fault (or none)
};

// "none", "silent", "bad-crc", "wrong-function", "wrong-parameter", "truncate", "garbage",
// "silent-after", "silent-first", "busy", "write-fails".
std::optional<TFault> faultFromName(std::string_view name);
std::string faultName(TFault fault);
std::string faultNames();  // the list above, for help texts

class TFaultInjector {
 public:
  explicit TFaultInjector(TFaultConfig config = {}) : config_(config) {}

  const TFaultConfig& config() const { return config_; }
  void setConfig(TFaultConfig config);

  // Called once per frame that would be answered; counts it.
  bool silences();
  // Changes an answer body [function][parameter][status]... before it is framed.
  void alterBody(TBytes& body) const;
  // Changes the framed answer bytes.
  void alterFrame(TBytes& frame) const;
  int delayMs() const { return config_.delayMs; }

 private:
  TFaultConfig config_;
  int framesSeen_ = 0;
};

}  // namespace sim
