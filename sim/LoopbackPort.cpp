/*
 * A port that connects to a virtual line in the same process. Write hands bytes to the line
 * stamped with the clock's time. Read sleeps the clock to each next line event and collects what
 * has arrived. Built with the line alone, the port owns a manual clock, so waits only move
 * simulated time. Write and Read return 0 until Open is called.
 */
#include "LoopbackPort.h"

namespace sim {

// ownClock_ is declared before clock_, so clock_ points at the clock just made.
TLoopbackPort::TLoopbackPort(TVirtualLine& line)
    : line_(line), ownClock_(std::make_unique<TManualClock>()), clock_(ownClock_.get()) {}

TLoopbackPort::TLoopbackPort(TVirtualLine& line, TSimClock& clock) : line_(line), clock_(&clock) {}

int TLoopbackPort::Open() {
  open_ = true;
  return 0;
}

int TLoopbackPort::Write(const std::uint8_t* buffer, int length) {
  if (!open_ || length <= 0) return 0;
  line_.receive(buffer, static_cast<std::size_t>(length), clock_->nowUs());
  return length;
}

int TLoopbackPort::collect(std::uint8_t* buffer, int room) {
  const std::int64_t now = clock_->nowUs();
  line_.poll(now);
  return static_cast<int>(line_.take(buffer, static_cast<std::size_t>(room), now));
}

// Waits up to the timeout for the first byte, then keeps reading while the next byte
// follows within the character gap, like a serial port with a read timeout.
int TLoopbackPort::Read(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (!open_ || maxLength <= 0) return 0;
  const std::int64_t deadline =
      clock_->nowUs() + std::int64_t{timeoutMs > 0 ? timeoutMs : answerTimeoutMs_} * 1000;
  int n = collect(buffer, maxLength);
  while (n < maxLength) {
    const auto next = line_.nextEventUs();
    const std::int64_t limit = n > 0 ? clock_->nowUs() + std::int64_t{charGapMs_} * 1000 : deadline;
    if (!next || *next > limit) {
      // A silent line costs the whole timeout on the clock before 0 is returned.
      if (n == 0) clock_->sleepUntilUs(deadline);
      break;
    }
    clock_->sleepUntilUs(*next);
    n += collect(buffer + n, maxLength - n);
  }
  return n;
}

void TLoopbackPort::Purge() { line_.purge(clock_->nowUs()); }

bool TLoopbackPort::SameSettings(const TPort& other) const {
  const auto* loopback = dynamic_cast<const TLoopbackPort*>(&other);
  // Two loopback ports count as the same settings only when they share one line object.
  return loopback && &loopback->line_ == &line_;
}

}  // namespace sim
