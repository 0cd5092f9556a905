#pragma once
// What the page's numeric edits store for the text typed into them. An edit never
// fails: a text that is not a number stores the edit's fallback, and a number too wide
// for its field keeps its low bits, which the edit then shows, so the screen always
// says what a write will send.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gsm {

// Decimal with an optional leading "+" or "-"; empty optional when it is not a number.
std::optional<long long> ParseEditNumber(std::string_view text);

struct EditValue {
  long long stored;  // the value kept in the field (u16 or i8)
  std::string shown; // the text the edit shows: as typed when it was not a number or fits
};

// A 16-bit field (ports, timer words).
EditValue EditU16(std::string_view text, std::uint16_t fallback);
// The UTC offset, a signed byte.
EditValue EditUtc(std::string_view text, std::int8_t fallback = 3);

// SMTP port by security mode: 465 SSL, 587 STARTTLS, 25 otherwise; a text that is not a
// port number (or outside 0-65535) stores the mode's default and shows it.
std::uint16_t DefaultSmtpPort(int security);
EditValue EditSmtpPort(std::string_view text, int security);

}  // namespace gsm
