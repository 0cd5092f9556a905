#pragma once
// A port that is wired straight to a virtual line inside the same process: what the
// program writes reaches the meters, what they answer comes back through Read. Tests of
// the frame engine use it to run whole exchanges without a device node.
#include <memory>

#include "Port.h"
#include "SimClock.h"
#include "VirtualLine.h"

namespace sim {

class TLoopbackPort final : public TPort {
 public:
  // Runs on its own manual clock: a wait of the port costs no real time.
  explicit TLoopbackPort(TVirtualLine& line);
  // Runs on the given clock (a TSteadyClock for real waits, or a shared manual clock).
  TLoopbackPort(TVirtualLine& line, TSimClock& clock);

  // What Read waits for the first byte when it is asked with timeout 0.
  void setAnswerTimeoutMs(int ms) { answerTimeoutMs_ = ms; }
  // A pause this long after a byte ends the answer, as a serial port's character timeout does.
  void setCharGapMs(int ms) { charGapMs_ = ms; }
  TSimClock& clock() { return *clock_; }
  bool isOpen() const { return open_; }

  int Open() override;
  void Close() override { open_ = false; }
  int Write(const std::uint8_t* buffer, int length) override;
  int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  void Purge() override;
  std::uint8_t PortType() const override { return kPortRS232; }
  bool SameSettings(const TPort& other) const override;

 private:
  // Lets the line catch up to now and moves what has arrived into the buffer.
  int collect(std::uint8_t* buffer, int room);

  TVirtualLine& line_;
  std::unique_ptr<TManualClock> ownClock_;
  TSimClock* clock_;
  int answerTimeoutMs_ = 1000;
  int charGapMs_ = 20;
  bool open_ = false;
};

}  // namespace sim
