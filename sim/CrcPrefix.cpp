/*
 * Finds or plants a prefix of an answer that is itself a checking answer: checkingPrefix tries
 * each proper prefix from the shortest answer upward, and plantCheckingPrefix rewrites the first
 * data bytes so such a prefix exists.
 */
#include "CrcPrefix.h"

#include "SimCrc.h"

namespace sim {

namespace {

constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kAnswerHead = 3;  // function, parameter, status

}  // namespace

std::size_t shortestAnswer(TFrameMode mode) { return bodyOffset(mode) + kAnswerHead + kCrcLength; }

std::optional<std::size_t> checkingPrefix(const TBytes& answer) {
  const TFrameMode mode = detectMode(answer);
  // Lengths stop short of answer.size(), so the whole answer is never reported; a 10-byte mode N
  // answer has lengths 6 to 9 tried.
  for (std::size_t length = shortestAnswer(mode); length < answer.size(); ++length)
    if (crcMatches(TBytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length)), crcComplemented(mode)))
      return length;
  return std::nullopt;
}

bool plantCheckingPrefix(TBytes& answer) {
  const TFrameMode mode = detectMode(answer);
  const std::size_t prefix = shortestAnswer(mode);
  // Two data bytes carry the prefix's CRC; at least one more keeps the prefix a proper one.
  if (answer.size() < prefix + 1 + kCrcLength) return false;
  // In mode N the head is bytes 0-3, so its CRC replaces the first two data bytes, which body then
  // skips.
  TBytes head(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(prefix - kCrcLength));
  appendCrc(head, crcComplemented(mode));
  TBytes body(answer.begin() + static_cast<std::ptrdiff_t>(prefix), answer.end() - kCrcLength);
  answer = head;
  answer.insert(answer.end(), body.begin(), body.end());
  appendCrc(answer, crcComplemented(mode));
  return true;
}

}  // namespace sim
