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
  // The frame in upper-case hex with its password bytes as "**" (what Line shows after
  // the time); a sent frame sets what its answer hides.
  std::string Hex(FrameDirection direction, const std::uint8_t* bytes, int length, int bodyOffset);

 private:
  bool answerSecret_ = false;  // the last request's answer or echo may carry a password
};

// The frame in upper-case hex with single spaces; bytes from maskFrom up to maskTo
// (exclusive) show as "**".
std::string HexWithMask(const std::uint8_t* bytes, int length, int maskFrom, int maskTo);

// The frame mode a function-code offset stands for: "N" (1), "NX" (7), "S" (11), "SX" (13).
const char* FrameModeName(int bodyOffset);

// What a frame says, in words: mode and address (network address or the serial number
// or mask as sent), the counter of the extended modes, the function, parameter and index
// of a request or the status and its text of an answer, and the number of data bytes.
// A received frame the engine did not accept shows the verdict instead ("ошибка CRC",
// "ошибка заголовка", "эхо", "короткий ответ", "коллизия"): its bytes mean nothing sure.
// Data bytes are never shown here, so nothing of a password is either.
std::string DecodeFrame(FrameDirection direction, const std::uint8_t* bytes, int length, int bodyOffset,
                        FrameVerdict verdict);
