/*
 * Turns the text typed into a numeric edit into the stored value and the text to show.
 * ParseEditNumber parses the text; EditU16 and EditUtc keep the field's low bits, while
 * EditSmtpPort falls back to the mode's default port.
 */
#include "GsmEditRules.h"

namespace gsm {

namespace {

std::string signedText(long long value) { return std::to_string(value); }

}  // namespace

std::optional<long long> ParseEditNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // At most 18 digits keeps the value below 10^18, so the loop cannot overflow; a lone sign is no
  // number.
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

EditValue EditU16(std::string_view text, std::uint16_t fallback) {
  const auto number = ParseEditNumber(text);
  if (!number) return {fallback, std::string(text)};
  // A negative keeps its two's-complement bits: 70000 stores 4464, -1 stores 65535, and the edit
  // then shows those.
  const auto stored = static_cast<std::uint16_t>(static_cast<unsigned long long>(*number) & 0xFFFF);
  return {stored, stored == *number ? std::string(text) : std::to_string(stored)};
}

EditValue EditUtc(std::string_view text, std::int8_t fallback) {
  const auto number = ParseEditNumber(text);
  if (!number) return {fallback, std::string(text)};
  // 200 stores -56 and shows "-56".
  const auto stored = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned long long>(*number) & 0xFF));
  return {stored, stored == *number ? std::string(text) : signedText(stored)};
}

std::uint16_t DefaultSmtpPort(int security) {
  if (security == 1) return 465;
  if (security == 2) return 587;
  return 25;
}

EditValue EditSmtpPort(std::string_view text, int security) {
  const auto number = ParseEditNumber(text);
  if (!number || *number < 0 || *number > 65535) {
    const std::uint16_t port = DefaultSmtpPort(security);
    return {port, std::to_string(port)};
  }
  return {*number, std::string(text)};
}

}  // namespace gsm
