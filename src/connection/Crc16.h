#pragma once
// The meter link's check sum: CRC-16/MODBUS (reflected polynomial 0xA001, i.e. 0x8005,
// initial value 0xFFFF, no final XOR; "123456789" gives 0x4B37). Unlike Modbus RTU the
// meter sends it high byte first, and in every frame mode but plain network addressing
// it travels complemented.
#include <cstddef>
#include <cstdint>

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

// Writes the CRC of data[0..length) at data[length], data[length + 1] in wire order.
void PutCrc(std::uint8_t* data, std::size_t length, bool complemented);

// True when the last two of length bytes are the wire form of the CRC of the rest.
bool CrcMatches(const std::uint8_t* data, std::size_t length, bool complemented);
