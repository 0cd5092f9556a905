#include "AnswerTiming.h"

#include <algorithm>
#include <map>

#include "CrcPrefix.h"
#include "SimCrc.h"

namespace sim {

namespace {

// Microseconds to wait after the given number of bytes of the answer.
std::map<std::size_t, std::int64_t> pausesIn(const TBytes& answer, const TAnswerTiming& timing) {
  std::map<std::size_t, std::int64_t> pauses;
  const auto add = [&](std::size_t after, int ms) {
    if (ms > 0 && after >= 1 && after < answer.size()) pauses[after] += std::int64_t{ms} * 1000;
  };
  add(timing.pauseAfter ? timing.pauseAfter : std::max<std::size_t>(1, answer.size() / 2), timing.pauseMs);
  if (timing.crcPrefixPauseMs > 0)
    if (const auto prefix = checkingPrefix(answer)) add(*prefix, timing.crcPrefixPauseMs);
  return pauses;
}

bool checksEitherWay(const TBytes& bytes) { return crcMatches(bytes, false) || crcMatches(bytes, true); }

}  // namespace

std::vector<TTimedByte> scheduleAnswer(const TBytes& answer, std::int64_t startUs, std::int64_t charUs,
                                       const TAnswerTiming& timing) {
  const auto pauses = pausesIn(answer, timing);
  std::vector<TTimedByte> wire;
  std::int64_t dueUs = startUs;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    dueUs += charUs;
    wire.push_back({dueUs, answer[i]});
    if (const auto pause = pauses.find(i + 1); pause != pauses.end()) dueUs += pause->second;
  }
  if (timing.garbageBytes <= 0) return wire;
  dueUs += std::int64_t{timing.garbageGapMs} * 1000;
  for (std::uint8_t byte : trailingGarbage(answer, static_cast<std::size_t>(timing.garbageBytes))) {
    dueUs += charUs;
    wire.push_back({dueUs, byte});
  }
  return wire;
}

// Each byte rules out at most four values (two CRC forms, behind the answer or alone), so
// the next candidate up always fits within five tries.
TBytes trailingGarbage(const TBytes& answer, std::size_t count) {
  TBytes wire = answer;
  TBytes garbage;
  std::uint8_t candidate = 0xA5;
  while (garbage.size() < count) {
    wire.push_back(candidate);
    garbage.push_back(candidate);
    if (checksEitherWay(wire) || checksEitherWay(garbage)) {
      wire.pop_back();
      garbage.pop_back();
      ++candidate;
      continue;
    }
    candidate = static_cast<std::uint8_t>(candidate * 5 + 1);
  }
  return garbage;
}

}  // namespace sim
