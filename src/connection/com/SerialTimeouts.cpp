/*
 * Works out how long a serial read waits from the line settings. A character time gives the byte
 * interval I, and the FIFO factor stretches it into the gap allowed between bytes. The answer
 * timeout plus a baud-rate term makes the constant part, and a caller's own timeout can only
 * lengthen that part.
 */
#include "SerialTimeouts.h"

#include <algorithm>

std::uint32_t FifoFactor(std::uint32_t configuredLevel) {
  return configuredLevel <= 1 ? 4 : configuredLevel;
}

TSerialTimeouts ComputeSerialTimeouts(const TSerialParams& p, std::uint32_t fifoFactor) {
  TSerialTimeouts t;
  // A baud of 0 counts as 1, so none of the divisions below divide by zero.
  const std::uint64_t baud = std::max<std::uint64_t>(p.baud, 1);
  const std::uint64_t bitsPerChar = p.stopBits == 2 ? 11 : 10;
  // Worked example at 9600 baud with one stop bit: 10 × 8000 / 9600 = 8 ms. At 100 baud the same
  // sum gives 800 and is held at 500.
  t.interval = p.interCharTimeout != 0 ? p.interCharTimeout
                                       : std::clamp<std::uint64_t>(bitsPerChar * 8000 / baud, 1, 500);
  t.interChar = t.interval * fifoFactor;
  t.perByte = std::max<std::uint64_t>(10000 / baud, 1);
  // At 9600 baud with no answer timeout set: 640000 / 9600 = 66, plus 2000, gives 2066 ms.
  t.constant = 640000 / baud + (p.answerTimeout != 0 ? std::uint64_t{p.answerTimeout} : 2000);
  return t;
}

std::uint64_t ReadConstantTimeout(const TSerialTimeouts& t, int timeoutMs) {
  return timeoutMs > 0 && static_cast<std::uint64_t>(timeoutMs) > t.constant ? static_cast<std::uint64_t>(timeoutMs)
                                                                              : t.constant;
}
