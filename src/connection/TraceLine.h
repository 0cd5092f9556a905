#pragma once
// A frame trace as the command-line tools print it: direction, milliseconds since the
// start and the frame in upper-case hex. Password bytes never reach a trace: the data
// of a password request, of a password change, and of the module's password blocks
// (sent or read back) show as "**" per byte.
#include <cstdint>
#include <string>

#include "Connection.h"

class TTraceFormatter {
 public:
  // "> 12 01 03 ..." for a sent frame, "< 40 ..." for a received one. bodyOffset is
  // where the function code sits in the connection's frames (TConnection::BodyOffset();
  // answers have it at the same place as requests). A received frame is masked
  // according to the request sent last, whose answer (or echo) it is.
  std::string Line(FrameDirection direction, const std::uint8_t* bytes, int length, std::int64_t ms, int bodyOffset);

 private:
  bool answerSecret_ = false;  // the last request's answer or echo may carry a password
};

// The frame in upper-case hex with single spaces; bytes from maskFrom up to maskTo
// (exclusive) show as "**".
std::string HexWithMask(const std::uint8_t* bytes, int length, int maskFrom, int maskTo);
