#pragma once
// Module passwords never travel in clear: before an 81-byte password block is written,
// byte i (0..79) becomes b[i] XOR serial[i mod 8] XOR ((3i + K) mod 256), where serial is
// the first eight characters of the meter's serial number and K the field's own constant.
// Byte 80 stays zero. The module undoes it with the same constants; the virtual meter
// includes this file so both sides agree. XOR twice is the identity, so the same call
// also descrambles.
#include <array>
#include <cstdint>
#include <string>

namespace gsm_password {

// One fixed byte per password field, shared with the module firmware.
inline constexpr std::uint8_t kSmtpPassword = 0xA5;  // 69/130
inline constexpr std::uint8_t kApnPassword = 0x5A;   // 69/135
inline constexpr std::uint8_t kJapPassword = 0x3C;   // 69/170, Wi-Fi access point joined
inline constexpr std::uint8_t kSapPassword = 0xC3;   // 69/172, Wi-Fi access point offered

inline constexpr std::size_t kBlockSize = 81;

// block: 81 bytes (longer input is cut, shorter zero-filled); serial: at least 8
// characters of the meter's serial number (missing ones count as zero bytes).
inline std::array<std::uint8_t, kBlockSize> Scramble(const std::array<std::uint8_t, kBlockSize>& block,
                                                     const std::string& serial, std::uint8_t fieldConstant) {
  std::array<std::uint8_t, kBlockSize> out = block;
  for (std::size_t i = 0; i < 80; ++i) {
    const auto key = static_cast<std::uint8_t>(i % 8 < serial.size() ? serial[i % 8] : 0);
    out[i] = static_cast<std::uint8_t>(block[i] ^ key ^ ((3 * i + fieldConstant) & 0xFF));
  }
  out[80] = 0;
  return out;
}

}  // namespace gsm_password
