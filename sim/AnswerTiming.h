#pragma once
// How an answer is laid out in time on the wire. Normally each byte follows the one before
// it (after its wire time at a set baud rate). On request an answer gets a pause inside it,
// a pause right after a beginning that happens to check as an answer of its own, or a few
// bytes of noise behind it: the ways a host can misjudge where an answer ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace sim {

struct TAnswerTiming {
  int pauseMs = 0;             // a pause inside every answer; 0: none
  std::size_t pauseAfter = 0;  // the pause follows this many bytes; 0: half the answer, at least 1
  int crcPrefixPauseMs = 0;    // a pause right after a prefix that checks (CrcPrefix.h); 0: none
  int garbageBytes = 0;        // bytes of garbage behind every answer
  int garbageGapMs = 0;        // the garbage starts this long after the answer's last byte
};

struct TTimedByte {
  std::int64_t dueUs;  // when its last bit has arrived
  std::uint8_t byte;
};

// The answer, started at startUs, and the garbage behind it, each byte with its arrival time.
// A pause belongs inside the answer: one that would fall after its last byte is left out.
std::vector<TTimedByte> scheduleAnswer(const TBytes& answer, std::int64_t startUs, std::int64_t charUs,
                                       const TAnswerTiming& timing);

// Bytes for behind an answer that never make a frame: neither the answer followed by any
// number of them nor the garbage on its own ends in a CRC that checks, plain or complemented.
TBytes trailingGarbage(const TBytes& answer, std::size_t count);

}  // namespace sim
