/*
 * Computes the meter's CRC-16 bit by bit, one byte at a time, and appends or checks it as two
 * bytes, high byte first, plain or complemented.
 */
#include "SimCrc.h"

namespace sim {

std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool carry = (crc & 1) != 0;
      crc >>= 1;
      if (carry) crc ^= 0xA001;
    }
  }
  return crc;
}

void appendCrc(TBytes& frame, bool complemented) {
  std::uint16_t crc = crc16(frame.data(), frame.size());
  if (complemented) crc = static_cast<std::uint16_t>(~crc);
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

bool crcMatches(const TBytes& frame, bool complemented) {
  // A frame needs at least one byte before its two CRC bytes; anything shorter never matches.
  if (frame.size() < 3) return false;
  const std::size_t n = frame.size() - 2;
  std::uint16_t crc = crc16(frame.data(), n);
  if (complemented) crc = static_cast<std::uint16_t>(~crc);
  return frame[n] == (crc >> 8) && frame[n + 1] == (crc & 0xFF);
}

}  // namespace sim
