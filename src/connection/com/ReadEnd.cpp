#include "ReadEnd.h"

#include <algorithm>

std::int64_t ConfirmSilenceUs(const TSerialParams& params) {
  const std::int64_t baud = std::max<std::int64_t>(params.baud, 1);
  const std::int64_t bits = 1 + 8 + (params.parity != kParityNone ? 1 : 0) + (params.stopBits == 2 ? 2 : 1);
  return std::max<std::int64_t>(2000, 3 * bits * 1'000'000 / baud);
}

TReadEnd::TReadEnd(std::int64_t startUs, const Limits& limits, const TAnswerEnd* answer)
    : limits_(limits), answer_(answer), deadlineUs_(startUs + limits.totalUs) {}

void TReadEnd::Arrived(const std::uint8_t* buffer, int got, std::int64_t nowUs) {
  if (lastByteUs_ < 0 && limits_.afterFirstByteUs > 0) deadlineUs_ = nowUs + limits_.afterFirstByteUs;
  lastByteUs_ = nowUs;
  // Judged afresh at every arrival: bytes after a whole frame make it no answer at all,
  // and the read goes on to the gap as it always did.
  complete_ = answer_ != nullptr && answer_->Complete(buffer, got);
}

std::int64_t TReadEnd::EndUs() const {
  if (lastByteUs_ < 0) return deadlineUs_;
  const std::int64_t silence = complete_ ? limits_.confirmUs : limits_.gapUs;
  return std::min(deadlineUs_, lastByteUs_ + silence);
}
