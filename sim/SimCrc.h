#pragma once
// The meter's own check sum. The virtual meter keeps its own copy rather than sharing the
// program's, so that a mistake in one cannot hide behind the same mistake in the other.
//
// CRC-16/MODBUS: reflected polynomial 0xA001, start value 0xFFFF, no final XOR ("123456789"
// gives 0x4B37). Unlike Modbus RTU the meter sends the high byte first, and in every
// addressing mode except the plain network address it sends the value complemented.
#include <cstddef>
#include <cstdint>

#include "Bytes.h"

namespace sim {

std::uint16_t crc16(const std::uint8_t* data, std::size_t length);

void appendCrc(TBytes& frame, bool complemented);

// True when the last two bytes carry the CRC of everything before them in the given form.
bool crcMatches(const TBytes& frame, bool complemented);

}  // namespace sim
