#pragma once
// The wire between the program and the meters on it. It cuts the host's byte stream into
// frames, lets every meter hear every frame, and puts the answers back on the wire with
// their timing: at a set baud rate each character takes its time, and answers of meters
// that talk at once collide. An echoing line (M-Bus, current loop) sends every byte of
// the host straight back to it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "AnswerTiming.h"
#include "Bytes.h"
#include "FaultInjector.h"
#include "SerialPeer.h"
#include "VirtualMeter.h"

namespace sim {

struct TLineConfig {
  bool echo = false;
  int baud = 0;          // 0: no wire time, bytes arrive at once
  int bitsPerChar = 10;  // start, 8 data, stop; 11 with parity or a second stop bit
  int idleGapMs = 50;    // a pause this long ends a frame whose CRC never checked
  // Applies to what the meters put on the wire together. The faults that change an
  // answer's body (wrong function or parameter, busy, write-fails) belong to a meter.
  TFaultConfig fault{};
  // Pauses inside the answers and garbage behind them, on whatever goes onto the wire.
  TAnswerTiming timing{};
};

class TVirtualLine final : public TSerialPeer {
 public:
  explicit TVirtualLine(TLineConfig config = {});

  TVirtualMeter& addMeter(TMeterConfig config = {});
  TVirtualMeter& meter(std::size_t index) { return *meters_.at(index); }
  std::size_t meterCount() const { return meters_.size(); }

  const TLineConfig& config() const { return config_; }
  void setEcho(bool echo) { config_.echo = echo; }
  void setBaud(int baud, int bitsPerChar = 10);
  void setFault(TFaultConfig fault) { faults_.setConfig(fault); }
  void setTiming(TAnswerTiming timing) { config_.timing = timing; }
  std::int64_t charTimeUs() const;

  // Bytes written by the host, starting to arrive at nowUs.
  void receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) override;
  // Hands a frame whose CRC never checked to the meters once the line has been idle.
  void poll(std::int64_t nowUs) override;
  // Bytes for the host whose last bit has arrived by nowUs.
  std::size_t take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) override;
  // Forgets what has arrived for the host by nowUs; bytes still under way keep coming.
  void purge(std::int64_t nowUs);
  // The next moment the line does something by itself.
  std::optional<std::int64_t> nextEventUs() const override;
  // Frames the meters have been given.
  int framesHeard() const { return framesHeard_; }

 private:
  struct TTransmission {
    std::int64_t startUs;
    TBytes bytes;
  };
  void dispatch(const TBytes& frame, std::int64_t atUs);
  std::vector<TTransmission> collide(std::vector<TTransmission> answers) const;
  void send(const TTransmission& transmission);
  std::int64_t idleGapUs() const { return static_cast<std::int64_t>(config_.idleGapMs) * 1000; }

  TLineConfig config_;
  std::vector<std::unique_ptr<TVirtualMeter>> meters_;
  TFaultInjector faults_;
  TBytes rx_;
  std::int64_t rxEndUs_ = 0;
  std::multimap<std::int64_t, std::uint8_t> toHost_;
  int framesHeard_ = 0;
};

}  // namespace sim
