#pragma once
// The addressing envelope around a request or answer body: plain network address (N),
// serial number (S), and their extended forms with length and sequence counter (NX, SX).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"

namespace sim {

enum class TFrameMode : std::uint8_t { N, S, NX, SX };

struct TAddressing {
  TFrameMode mode = TFrameMode::N;
  std::uint8_t address = 0;   // modes N and NX
  std::string serialMask;     // modes S and SX: 8 characters, "?" matches any
  std::uint8_t counter = 0;   // modes NX and SX: echoed in the answer
};

struct TRequestFrame {
  TAddressing addressing;
  TBytes body;  // function, parameter, sub-index, data
};

// The shortest body a meter makes sense of: function, parameter, sub-index.
inline constexpr std::size_t kMinRequestBody = 3;

// Reads the mode from the first three bytes; anything that does not start FF 7F with a
// known flags byte is mode N.
TFrameMode detectMode(const TBytes& frame);
std::size_t bodyOffset(TFrameMode mode);
bool crcComplemented(TFrameMode mode);

// Empty when the frame is damaged or not a request a meter can read: a meter on a shared
// line says nothing about such frames.
std::optional<TRequestFrame> parseRequest(const TBytes& frame);

// The answer header mirrors the request; in the serial-number modes the meter puts its own
// serial number (8 characters) there, which is how a search learns who answered.
TBytes buildAnswer(const TAddressing& request, const std::string& ownSerial8, const TBytes& body);

// For framing a byte stream: true when the buffer holds a whole frame, judged by the length
// byte of an extended header, otherwise by a CRC that checks in either form.
bool frameComplete(const TBytes& buffer);

}  // namespace sim
