#pragma once
// How the module dialog reads numbers, IP and MAC addresses out of what was typed, and
// how it shows them. One integer parser serves the whole dialog: an optional sign and
// decimal digits, within 32 bits; anything else is not a number.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace extmod {

using Ip = std::array<std::uint8_t, 4>;
using Mac = std::array<std::uint8_t, 6>;

std::optional<std::int32_t> ParseInteger(std::string_view text);
// An optional sign and decimal digits, of any length: a number the person meant, even
// when it is too large for 32 bits (it is then refused, never taken as "no number").
bool LooksNumeric(std::string_view text);
// The value when the text is an integer within 0..max, else -1.
int ParseNumber(std::string_view text, int max);
// The integer, or def when the text is not one (the value is not range-checked).
std::int64_t IntegerOr(std::string_view text, std::int64_t def);

// Four decimal groups below 256 joined by "."; blanks around the text are ignored and an
// empty text is 0.0.0.0. On failure ip is all zeros.
bool ParseIp(std::string_view text, Ip& ip);
// Six hexadecimal groups below 256 joined by ":" or "-"; an empty text is all zeros. On
// failure mac is all zeros.
bool ParseMac(std::string_view text, Mac& mac);

// Display forms: "192.168.1.1" (first byte first), "00:1A:2B:3C:4D:5E" (upper case),
// the time zone as "+3", "+0" or "-2".
std::string IpText(const std::uint8_t* bytes);
std::string MacText(const std::uint8_t* bytes);
std::string TimeZoneText(int zone);

}  // namespace extmod
