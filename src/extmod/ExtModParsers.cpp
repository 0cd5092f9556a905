/*
 * Turns typed text into numbers and address bytes, and turns bytes back into display text.
 * ParseInteger underlies ParseNumber and IntegerOr, and it does not trim, so " 5" is not a number.
 * The IP and MAC parsers share parseGroups, which trims the text, accepts an empty text as all
 * zeros, and writes its result only after the whole text has parsed.
 */
#include "ExtModParsers.h"

#include <cstdio>
#include <limits>

namespace extmod {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int decimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Groups of digits in the given base, each below 256, joined by separators: exactly
// out.size() groups, none empty. Both address parsers share it.
template <std::size_t N>
bool parseGroups(std::string_view text, std::array<std::uint8_t, N>& out, int base, bool (*isSeparator)(char)) {
  // Zeroed first, so every failure below leaves out all zeros, while the groups are gathered in
  // bytes and copied only on success.
  out.fill(0);
  text = trimmed(text);
  if (text.empty()) return true;
  std::array<std::uint8_t, N> bytes{};
  std::size_t stored = 0;
  int group = 0;
  bool digits = false;
  for (char c : text) {
    if (isSeparator(c)) {
      // Refuses an empty group ("1..2.3.4") and a separator past the last group: in "1.2.3.4.5"
      // the fourth dot arrives with stored = 3, and 3 + 1 >= 4.
      if (!digits || stored + 1 >= N) return false;
      bytes[stored++] = static_cast<std::uint8_t>(group);
      group = 0;
      digits = false;
      continue;
    }
    const int d = base == 16 ? hexDigit(c) : decimalDigit(c);
    if (d < 0) return false;
    group = group * base + d;
    // Checked after each digit, so leading zeros pass ("0001" is 1) but "256" fails.
    if (group >= 256) return false;
    digits = true;
  }
  // "1.2.3" ends with stored = 2, not 3, and is refused, as is a trailing separator.
  if (!digits || stored != N - 1) return false;
  bytes[stored] = static_cast<std::uint8_t>(group);
  out = bytes;
  return true;
}

bool isDot(char c) { return c == '.'; }
bool isMacSeparator(char c) { return c == ':' || c == '-'; }

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  // The negative limit is 2147483648, so "-2147483648" parses. Checking after each digit keeps the
  // 64-bit value from overflowing.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  for (char c : text) {
    const int d = decimalDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 10 + d;
    if (value > limit) return std::nullopt;
  }
  // Negated in 64 bits before narrowing, so the lowest value survives the cast.
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool LooksNumeric(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (decimalDigit(c) < 0) return false;
  return true;
}

int ParseNumber(std::string_view text, int max) {
  const auto value = ParseInteger(text);
  // -1 is safe as the failure mark because negative values are outside the range. For example,
  // "70000" with max 65535 gives -1.
  if (!value || *value < 0 || *value > max) return -1;
  return *value;
}

std::int64_t IntegerOr(std::string_view text, std::int64_t def) {
  const auto value = ParseInteger(text);
  return value ? *value : def;
}

bool ParseIp(std::string_view text, Ip& ip) { return parseGroups(text, ip, 10, isDot); }

bool ParseMac(std::string_view text, Mac& mac) { return parseGroups(text, mac, 16, isMacSeparator); }

std::string IpText(const std::uint8_t* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

std::string MacText(const std::uint8_t* bytes) {
  // 17 characters plus the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

// Zero takes the plus sign, so 0 shows as "+0".
std::string TimeZoneText(int zone) { return zone >= 0 ? "+" + std::to_string(zone) : std::to_string(zone); }

}  // namespace extmod
