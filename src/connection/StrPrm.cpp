/*
 * Reads a comma list from the front of a held remainder and builds one by counting the separators
 * owed. Typed reads go through readUnsigned and parseDecimal, which sort a value into taken, kept
 * and out of range.
 */
#include "StrPrm.h"

TStrPrm::ReadResult parseDecimal(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return TStrPrm::ReadResult::Kept;
  const auto e = text.find_last_not_of(" \t");
  std::size_t pos = b;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
  // A lone sign is not a number: "-" is Kept.
  if (pos > e) return TStrPrm::ReadResult::Kept;
  std::uint64_t v = 0;
  bool overflow = false;
  for (; pos <= e; ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return TStrPrm::ReadResult::Kept;
    // Past this bound one more digit could wrap, so the remaining characters are still checked for
    // digits but no longer added.
    if (v > (UINT64_MAX - 9) / 10) overflow = true;
    else v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // "-0" passes as 0; any other negative number is OutOfRange.
  if (overflow || v > max || (negative && v != 0)) return TStrPrm::ReadResult::OutOfRange;
  value = v;
  return TStrPrm::ReadResult::Taken;
}

bool TStrPrm::ReadText(std::string& value) {
  if (!hasRest_) return false;
  const auto comma = rest_.find(',');
  // The last value ends the list; an empty text still yields one empty value before ReadText
  // returns false.
  if (comma == std::string::npos) {
    value = rest_;
    rest_.clear();
    hasRest_ = false;
  } else {
    value = rest_.substr(0, comma);
    rest_.erase(0, comma + 1);
  }
  return true;
}

TStrPrm::ReadResult TStrPrm::readUnsigned(std::uint64_t max, std::uint64_t& value) {
  std::string text;
  if (!ReadText(text)) return ReadResult::Kept;
  return parseDecimal(text, max, value);
}

TStrPrm::ReadResult TStrPrm::ReadU8(std::uint8_t& value) {
  std::uint64_t v = 0;
  const auto r = readUnsigned(0xFF, v);
  if (r == ReadResult::Taken) value = static_cast<std::uint8_t>(v);
  return r;
}

TStrPrm::ReadResult TStrPrm::ReadU32(std::uint32_t& value) {
  std::uint64_t v = 0;
  const auto r = readUnsigned(0xFFFFFFFFull, v);
  if (r == ReadResult::Taken) value = static_cast<std::uint32_t>(v);
  return r;
}

bool TStrPrm::ReadBool() {
  std::uint64_t v = 0;
  const auto r = readUnsigned(UINT64_MAX, v);
  return r != ReadResult::Taken || v != 0;
}

void TStrPrm::WriteText(const std::string& value) {
  if (value.empty()) {
    WriteEmpty();
    return;
  }
  // Separators owed by empty values are written only before the next non-empty one: "a", empty,
  // "b" gives "a,,b", and trailing empties leave nothing.
  out_.append(static_cast<std::size_t>(pendingSeparators_), ',');
  out_ += value;
  pendingSeparators_ = 1;
}

void TStrPrm::WriteInt(long long value) { WriteText(std::to_string(value)); }

void TStrPrm::WriteEmpty() { ++pendingSeparators_; }
