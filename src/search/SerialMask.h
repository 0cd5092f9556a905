#pragma once
// The serial-number range of a search and the masks that walk it. A mask is the
// eight-character serial number the probes address, "?" matching any character of the
// meter's own number. Every position runs on its own from the low bound's character to
// the high bound's, 0..9 and then A..Z: the range is not a number.
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kSerialLength = 8;
inline constexpr char kAnyChar = '?';
inline const std::string kAllAny(kSerialLength, kAnyChar);

struct TSearchBounds {
  std::string low;   // 8 characters of 0-9, A-Z
  std::string high;  // 8 characters, each not below low's in the same position
};

// The bounds as the search uses them: upper-cased, low padded with "0" and high with
// "9" to eight characters. A text with another character, more than eight characters,
// or a position whose low character is above the high one gives the message that says
// so, and no bounds: nothing may be sent for such a range.
struct TBoundsCheck {
  std::optional<TSearchBounds> bounds;
  std::string error;
};
TBoundsCheck CheckBounds(const std::string& lowText, const std::string& highText);

// The text of a bound as the search reads it: Latin letters upper-cased.
std::string UpperSerialText(std::string text);

// The character after c in a position's run: 9 is followed by A.
char NextSerialChar(char c);

// Moves position k (1..8) of the mask on: "?" becomes the low bound's character, the
// high bound's character cannot move (false), anything else becomes the next one.
bool Advance(std::string& mask, int k, const TSearchBounds& bounds);

// How many more masks position k will take before it is exhausted (0 when it holds
// the high bound's character; the whole run when it holds "?").
int StepsLeft(const std::string& mask, int k, const TSearchBounds& bounds);

// The mask as a number for the progress bar: characters above "9" ("?" and letters)
// count as 9, those below "0" as 0.
std::uint32_t MaskProgress(const std::string& mask);
