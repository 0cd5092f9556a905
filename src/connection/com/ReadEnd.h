#pragma once
// When a serial read is over. The classic rule waits for the line to fall silent for the
// inter-character gap (8 character times x the FIFO factor: 133 ms at 2400 baud) after
// the last byte. The frame engine knows better once the bytes so far are a whole, valid
// answer to the request it sent: then a short confirmation silence is enough, and a byte
// arriving within it shows the answer was not whole after all.
#include <cstdint>

#include "SerialParams.h"

// Told by the frame engine to a reading port: do these bytes form a whole answer?
class TAnswerEnd {
 public:
  virtual ~TAnswerEnd() = default;
  // bytes[0..n) is everything this read has received so far.
  virtual bool Complete(const std::uint8_t* bytes, int n) const = 0;
};

// The confirmation silence of a line: three character times (start, data, parity and
// stop bits), at least 2 ms, in microseconds.
std::int64_t ConfirmSilenceUs(const TSerialParams& params);

// Deadlines of one read, in microseconds of the monotonic clock.
class TReadEnd {
 public:
  struct Limits {
    std::int64_t totalUs = 0;            // the whole wait when the line stays silent
    std::int64_t gapUs = 0;              // silence that ends an answer (classic rule)
    std::int64_t confirmUs = 0;          // silence that ends a whole answer
    std::int64_t afterFirstByteUs = 0;   // >0: the first byte moves the deadline this far after it
  };
  // answer may be null: the classic rule alone.
  TReadEnd(std::int64_t startUs, const Limits& limits, const TAnswerEnd* answer);

  // After every arrival: got bytes are in buffer, the last came at nowUs.
  void Arrived(const std::uint8_t* buffer, int got, std::int64_t nowUs);
  // The moment the read is over when nothing more arrives.
  std::int64_t EndUs() const;
  bool AnswerComplete() const { return complete_; }

 private:
  Limits limits_;
  const TAnswerEnd* answer_;
  std::int64_t deadlineUs_;
  std::int64_t lastByteUs_ = -1;
  bool complete_ = false;
};
