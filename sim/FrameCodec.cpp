/*
 * Parses and builds meter frames in four addressing modes. detectMode reads the mode from the
 * start bytes, bodyOffset gives where the body begins, and parseRequest checks length, header and
 * CRC before splitting addressing from body. buildAnswer mirrors a request's addressing around an
 * answer body, and frameComplete tells a stream reader when a frame has ended.
 */
#include "FrameCodec.h"

#include "SimCrc.h"

namespace sim {

namespace {

constexpr std::uint8_t kStart0 = 0xFF;
constexpr std::uint8_t kStart1 = 0x7F;
constexpr std::size_t kSerialLength = 8;
constexpr std::size_t kCrcLength = 2;

bool hasExtendedStart(const TBytes& frame) {
  return frame.size() >= 3 && frame[0] == kStart0 && frame[1] == kStart1;
}

bool isExtended(TFrameMode mode) { return mode == TFrameMode::NX || mode == TFrameMode::SX; }

// The flags byte written into answers, the same values detectMode accepts; mode N has no such
// header.
std::uint8_t flagsOf(TFrameMode mode) {
  switch (mode) {
    case TFrameMode::S: return 0x00;
    case TFrameMode::SX: return 0x01;
    case TFrameMode::NX: return 0x03;
    case TFrameMode::N: break;
  }
  return 0;
}

bool headerIsValid(const TBytes& frame, TFrameMode mode) {
  // The length check comes first so the fixed-offset reads in addressingOf stay inside the frame:
  // mode S needs 11 + 3 + 2 = 16 bytes, so bytes 3 to 10 exist.
  if (frame.size() < bodyOffset(mode) + kMinRequestBody + kCrcLength) return false;
  // In the extended modes byte 3 holds the length of the whole frame, CRC included.
  if (isExtended(mode) && frame[3] != frame.size()) return false;
  if (mode == TFrameMode::NX && frame[5] != 0x00) return false;
  return true;
}

TAddressing addressingOf(const TBytes& frame, TFrameMode mode) {
  TAddressing a;
  a.mode = mode;
  switch (mode) {
    case TFrameMode::N: a.address = frame[0]; break;
    case TFrameMode::S: a.serialMask.assign(frame.begin() + 3, frame.begin() + 11); break;
    case TFrameMode::NX:
      a.counter = frame[4];
      a.address = frame[6];
      break;
    case TFrameMode::SX:
      a.counter = frame[4];
      a.serialMask.assign(frame.begin() + 5, frame.begin() + 13);
      break;
  }
  return a;
}

void appendSerial(TBytes& frame, const std::string& serial) {
  // A serial shorter than eight characters is padded with spaces; a longer one is cut at eight.
  for (std::size_t i = 0; i < kSerialLength; ++i)
    frame.push_back(i < serial.size() ? static_cast<std::uint8_t>(serial[i]) : ' ');
}

}  // namespace

TFrameMode detectMode(const TBytes& frame) {
  if (!hasExtendedStart(frame)) return TFrameMode::N;
  switch (frame[2]) {
    case 0x00: return TFrameMode::S;
    case 0x01: return TFrameMode::SX;
    case 0x03: return TFrameMode::NX;
    default: return TFrameMode::N;
  }
}

std::size_t bodyOffset(TFrameMode mode) {
  switch (mode) {
    case TFrameMode::N: return 1;
    case TFrameMode::S: return 11;
    case TFrameMode::NX: return 7;
    case TFrameMode::SX: return 13;
  }
  return 1;
}

bool crcComplemented(TFrameMode mode) { return mode != TFrameMode::N; }

std::optional<TRequestFrame> parseRequest(const TBytes& frame) {
  const TFrameMode mode = detectMode(frame);
  if (!headerIsValid(frame, mode)) return std::nullopt;
  if (!crcMatches(frame, crcComplemented(mode))) return std::nullopt;
  TRequestFrame request;
  request.addressing = addressingOf(frame, mode);
  request.body.assign(frame.begin() + static_cast<std::ptrdiff_t>(bodyOffset(mode)),
                      frame.end() - kCrcLength);
  return request;
}

TBytes buildAnswer(const TAddressing& request, const std::string& ownSerial8, const TBytes& body) {
  const TFrameMode mode = request.mode;
  TBytes frame;
  if (mode == TFrameMode::N) {
    frame.push_back(request.address);
  } else {
    frame = {kStart0, kStart1, flagsOf(mode)};
    if (isExtended(mode)) {
      const std::size_t total = bodyOffset(mode) + body.size() + kCrcLength;
      // The length as written in byte 3: an NX answer with a 5-byte body gives 7 + 5 + 2 = 14.
      frame.push_back(static_cast<std::uint8_t>(total));
      frame.push_back(request.counter);
    }
    if (mode == TFrameMode::NX) {
      frame.push_back(0x00);
      frame.push_back(request.address);
    } else {
      appendSerial(frame, ownSerial8);
    }
  }
  frame.insert(frame.end(), body.begin(), body.end());
  appendCrc(frame, crcComplemented(mode));
  return frame;
}

bool frameComplete(const TBytes& buffer) {
  const TFrameMode mode = detectMode(buffer);
  // An extended frame counts as whole once the length byte is in and the buffer has reached that
  // length; extra bytes do not undo it.
  if (isExtended(mode)) return buffer.size() >= 4 && buffer.size() >= buffer[3];
  if (buffer.size() < 1 + kMinRequestBody + kCrcLength) return false;
  // Mode N has no length byte, so the buffer counts as whole as soon as its CRC checks plain or
  // complemented.
  return crcMatches(buffer, false) || crcMatches(buffer, true);
}

}  // namespace sim
