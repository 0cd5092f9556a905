/*
 * Checks and normalises a search's bounds, and does the per-position arithmetic the tree walk
 * needs. CheckBounds upper-cases and validates both texts, pads them, and refuses any position
 * where low ranks above high. Advance and StepsLeft then work on a single position, in the 0..9,
 * A..Z order that NextSerialChar steps through.
 */
#include "SerialMask.h"

namespace {

bool isSerialChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }


// Rank of a character in a position's run: 0..9, then A..Z as 10..35.
int rank(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

std::string checkText(const std::string& what, const std::string& text) {
  // Length is checked before the padding resize, so a nine-character bound is refused rather than
  // cut.
  if (text.size() > kSerialLength)
    return what + " S/N длиннее " + std::to_string(kSerialLength) + " символов: " + text;
  for (char c : text)
    if (!isSerialChar(c)) return what + " S/N содержит недопустимый символ '" + std::string(1, c) + "' (допустимы 0-9 и A-Z)";
  return {};
}

}  // namespace

std::string UpperSerialText(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TBoundsCheck CheckBounds(const std::string& lowText, const std::string& highText) {
  TBoundsCheck result;
  const std::string low = UpperSerialText(lowText), high = UpperSerialText(highText);
  result.error = checkText("Начальный", low);
  if (result.error.empty()) result.error = checkText("Конечный", high);
  if (!result.error.empty()) return result;
  TSearchBounds b{low, high};
  b.low.resize(kSerialLength, '0');
  b.high.resize(kSerialLength, '9');
  for (int i = 0; i < kSerialLength; ++i) {
    // Compared position by position, not as numbers. Low 19 and high 91 pad to 19000000 and
    // 91999999, and are refused at position 2 because 9 ranks above 1.
    if (rank(b.low[i]) > rank(b.high[i])) {
      result.error = "Начальный S/N больше конечного в позиции " + std::to_string(i + 1) + ": " + b.low[i] +
                     " > " + b.high[i] + " (" + b.low + " - " + b.high + ")";
      return result;
    }
  }
  result.bounds = b;
  return result;
}

char NextSerialChar(char c) { return c == '9' ? 'A' : static_cast<char>(c + 1); }

bool Advance(std::string& mask, int k, const TSearchBounds& bounds) {
  char& c = mask[static_cast<std::size_t>(k - 1)];
  if (c == kAnyChar) {
    c = bounds.low[static_cast<std::size_t>(k - 1)];
    return true;
  }
  if (c == bounds.high[static_cast<std::size_t>(k - 1)]) return false;
  c = NextSerialChar(c);
  return true;
}

int StepsLeft(const std::string& mask, int k, const TSearchBounds& bounds) {
  const auto i = static_cast<std::size_t>(k - 1);
  const int top = rank(bounds.high[i]);
  // An unset position has its whole run ahead: low 3 and high 7 give 5 masks. A set position has
  // only the characters after it, so at 7 it gives 0.
  if (mask[i] == kAnyChar) return top - rank(bounds.low[i]) + 1;
  return top - rank(mask[i]);
}

std::uint32_t MaskProgress(const std::string& mask) {
  std::uint32_t value = 0;
  for (char c : mask) {
    const char digit = c > '9' ? '9' : c < '0' ? '0' : c;
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  return value;
}
