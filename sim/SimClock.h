#pragma once
// Time for the line, in microseconds (a character at 115200 Bd lasts 87 us). Tests run the
// line on a manual clock that jumps forward whenever someone would wait, so a 2 s delay
// costs nothing; the pty transport runs it on the steady clock.
#include <cstdint>

namespace sim {

class TSimClock {
 public:
  virtual ~TSimClock() = default;
  virtual std::int64_t nowUs() = 0;
  virtual void sleepUntilUs(std::int64_t timeUs) = 0;
};

class TSteadyClock final : public TSimClock {
 public:
  std::int64_t nowUs() override;
  void sleepUntilUs(std::int64_t timeUs) override;
};

class TManualClock final : public TSimClock {
 public:
  std::int64_t nowUs() override { return nowUs_; }
  void sleepUntilUs(std::int64_t timeUs) override {
    if (timeUs > nowUs_) nowUs_ = timeUs;
  }
  void advanceMs(std::int64_t ms) { nowUs_ += ms * 1000; }

 private:
  std::int64_t nowUs_ = 0;
};

}  // namespace sim
