#pragma once
// What the GSM module is busy with, on the meter's clock: a test transmission walking
// through its steps, a time synchronisation, a restart. One job at a time; a new command
// drops the one under way, as the module's single modem cannot do two things at once.
// Nothing runs by itself: every question brings the time and the state catches up to it.
#include <array>
#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "GsmConfig.h"

namespace sim {

enum class TGsmChannel { Sms, Email, Tcp, Ftp };

class TGsmActivity {
 public:
  explicit TGsmActivity(TGsmConfig config);

  void startTest(std::uint8_t profile, TGsmChannel channel, std::int64_t nowMs);
  void startSync(std::int64_t nowMs);
  void restart(std::int64_t nowMs);

  TBytes stateRecord(std::int64_t nowMs);  // 69/255, 6 bytes
  TBytes syncState(std::int64_t nowMs);    // 69/254, 20 bytes
  // 69/253; idle: the flags the module shows when nothing runs (waiting for CSD calls,
  // TCP server listening).
  TBytes flags(std::int64_t nowMs, std::uint8_t idle);

 private:
  enum class TJob { None, Test, Sync, Restart };
  struct TRecord {
    std::uint8_t operation = 5;  // ready
    std::uint8_t test = 0;       // nothing tested yet
    std::uint16_t profile = 0;
    std::int16_t detail = 0;
  };

  void begin(TJob job, std::vector<std::uint8_t> steps, std::int64_t nowMs);
  void settle(std::int64_t nowMs);
  void finish();
  std::int64_t endMs() const;
  std::uint8_t currentOperation(std::int64_t nowMs) const;
  void stamp(std::size_t at, std::int64_t unixSeconds);
  std::int64_t clockAt(std::int64_t nowMs);

  TGsmConfig config_;
  TRecord record_;
  std::array<std::uint8_t, 20> sync_{};
  TJob job_ = TJob::None;
  TGsmChannel channel_ = TGsmChannel::Email;
  std::vector<std::uint8_t> steps_;
  std::int64_t startMs_ = 0;
  bool clockSet_ = false;
  std::int64_t originMs_ = 0;
  std::int64_t originUnix_ = 0;
};

}  // namespace sim
