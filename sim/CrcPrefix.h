#pragma once
// Answers whose beginning is itself a well-formed answer: the first bytes end in a CRC that
// checks for the mode, while the real answer goes on. A host that ends its read as soon as
// the bytes so far check would stop too early; meter-sim makes such answers on request to
// show that the program waits long enough.
#include <cstddef>
#include <optional>

#include "Bytes.h"
#include "FrameCodec.h"

namespace sim {

// The shortest answer of the mode: header, function, parameter, status and CRC (6 bytes in
// mode N, 16 in S, 12 in NX, 18 in SX).
std::size_t shortestAnswer(TFrameMode mode);

// The length of the shortest proper prefix, at least a shortest answer long, whose last two
// bytes carry the CRC of the bytes before them in the form of the answer's mode (plain in
// mode N, complemented otherwise). Empty when there is none.
std::optional<std::size_t> checkingPrefix(const TBytes& answer);

// Makes the first shortestAnswer() bytes of an answer check: its first two data bytes become
// the CRC of the bytes before them, and the answer's own CRC is worked out again. Leaves an
// answer with fewer than three data bytes alone (the prefix would not be a proper one) and
// returns false then.
bool plantCheckingPrefix(TBytes& answer);

}  // namespace sim
