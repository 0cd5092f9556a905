/*
 * Converts TSerialParams to and from its comma-list text through TStrPrm, one field at a time in a
 * fixed order. Parsing starts from the defaults and overwrites only the fields that carry a value.
 * Formatting leaves a field empty wherever it equals the default, so an in-range record parsed
 * back against the same defaults comes out unchanged. Range checks are left to
 * SerialParamsInRange.
 */
#include "SerialParams.h"

#include <array>
#include <stdexcept>
#include <strings.h>

#include "Port.h"
#include "StrPrm.h"

namespace {

constexpr std::array<const char*, 3> kParityWords = {"no", "odd", "even"};
// A word's index is its enum value, so "togle" gives kHandshakeToggle (3).
constexpr std::array<const char*, 4> kHandshakeWords = {"no", "supply", "hard", "togle"};

template <std::size_t N>
std::uint8_t wordIndex(const std::array<const char*, N>& words, const std::string& text) {
  for (std::size_t i = 0; i < N; ++i)
    if (::strcasecmp(words[i], text.c_str()) == 0) return static_cast<std::uint8_t>(i);
  return 0;  // any other word reads as "no"
}

void readWord(TStrPrm& list, std::uint8_t& field, std::uint8_t (*toIndex)(const std::string&)) {
  std::string text;
  // An absent or empty word keeps the default rather than resetting it to "no".
  if (list.ReadText(text) && !text.empty()) field = toIndex(text);
}

template <typename T>
void readNumber(TStrPrm& list, T& field) {
  TStrPrm::ReadResult r;
  // One-byte fields (port, stop bits, echo) use ReadU8; baud and both timeouts use ReadU32.
  if constexpr (sizeof(T) == 1) r = list.ReadU8(field);
  else r = list.ReadU32(field);
  // Only OutOfRange throws; any other result is accepted here.
  if (r == TStrPrm::ReadResult::OutOfRange) throw std::runtime_error(kSerialParamError);
}

template <typename T>
void writeField(TStrPrm& list, T value, T def) {
  if (value == def) list.WriteEmpty();
  else list.WriteInt(static_cast<long long>(value));
}

void writeWord(TStrPrm& list, std::uint8_t value, std::uint8_t def, const char* word) {
  if (value == def) list.WriteEmpty();
  else list.WriteText(word);
}

}  // namespace

// An out-of-range value is written as "no", which parses back as 0.
const char* ParityWord(std::uint8_t parity) { return parity < kParityWords.size() ? kParityWords[parity] : "no"; }

const char* HandshakeWord(std::uint8_t handshake) {
  return handshake < kHandshakeWords.size() ? kHandshakeWords[handshake] : "no";
}

TSerialParams ParseSerialParams(const TSerialParams& defaults, const std::string& text) {
  TSerialParams p = defaults;
  TStrPrm list(text);
  readNumber(list, p.port);
  readNumber(list, p.baud);
  readWord(list, p.parity, [](const std::string& t) { return wordIndex(kParityWords, t); });
  readWord(list, p.handshake, [](const std::string& t) { return wordIndex(kHandshakeWords, t); });
  readNumber(list, p.stopBits);
  readNumber(list, p.answerTimeout);
  readNumber(list, p.interCharTimeout);
  readNumber(list, p.echo);
  return p;
}

std::string FormatSerialParams(const TSerialParams& defaults, const TSerialParams& p) {
  TStrPrm list;
  writeField(list, p.port, defaults.port);
  writeField(list, p.baud, defaults.baud);
  writeWord(list, p.parity, defaults.parity, ParityWord(p.parity));
  writeWord(list, p.handshake, defaults.handshake, HandshakeWord(p.handshake));
  writeField(list, p.stopBits, defaults.stopBits);
  writeField(list, p.answerTimeout, defaults.answerTimeout);
  writeField(list, p.interCharTimeout, defaults.interCharTimeout);
  writeField(list, p.echo, defaults.echo);
  return list.Text();
}

bool SerialParamsInRange(const TSerialParams& p) {
  // Example: port 1 at 2400 baud with even parity passes, while port 0 or 50 baud fails. Echo is
  // not checked here.
  return p.port != 0 && p.baud >= 100 && p.baud <= 115200 && p.parity <= 2 && p.handshake <= 3 &&
         p.stopBits >= 1 && p.stopBits <= 2 && p.answerTimeout <= kMaxLinkWaitMs && p.interCharTimeout <= kMaxLinkWaitMs;
}
