/*
 * Computes the link's CRC-16 bit by bit, and writes or checks it after a block in wire order,
 * optionally complemented.
 */
#include "Crc16.h"

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // Reflected form: shift right, and XOR with 0xA001 whenever the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void PutCrc(std::uint8_t* data, std::size_t length, bool complemented) {
  std::uint16_t crc = Crc16(data, length);
  if (complemented) crc = static_cast<std::uint16_t>(~crc);
  // High byte first; the caller must leave room for two bytes at data[length].
  data[length] = static_cast<std::uint8_t>(crc >> 8);
  data[length + 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

bool CrcMatches(const std::uint8_t* data, std::size_t length, bool complemented) {
  // Fewer than two bytes cannot carry a check sum.
  if (length < 2) return false;
  std::uint16_t crc = Crc16(data, length - 2);
  if (complemented) crc = static_cast<std::uint16_t>(~crc);
  return data[length - 2] == (crc >> 8) && data[length - 1] == (crc & 0xFF);
}
