/*
 * Applies the page's rules to the settings record. It sets the server port text after the box
 * changes, switches a profile's enabled bit in word 0, and clears a recipient while profile 0
 * keeps its module-wide flags. It also picks the command Special sends.
 */
#include "GsmPageRules.h"

namespace gsm {

std::optional<std::string> ServerPortAfterCheck(bool checked, std::uint16_t port) {
  // Unchecked gives "0"; checked with a stored port of 0 gives the default port; checked with a
  // nonzero port keeps the edit's text.
  if (!checked) return std::string("0");
  if (port == 0) return std::string(kDefaultServerPort);
  return std::nullopt;
}

bool ProfileEnabled(const GsmSettings& s, int profile) {
  // at() throws std::out_of_range for a profile number outside the array.
  return (s.profiles.at(static_cast<std::size_t>(profile)).words[0] & kBitProfileEnabled) != 0;
}

void SetProfileEnabled(GsmSettings& s, int profile, bool on) {
  auto& word0 = s.profiles.at(static_cast<std::size_t>(profile)).words[0];
  word0 = on ? word0 | kBitProfileEnabled : word0 & ~kBitProfileEnabled;
}

void ClearRecipient(GsmSettings& s, int profile) {
  auto& record = s.profiles.at(static_cast<std::size_t>(profile));
  // Only profile 0 keeps the module-wide bits; any other profile loses all of word 0, its enabled
  // bit included.
  const std::uint32_t kept = profile == 0 ? record.words[0] & kModuleWideBits : 0;
  record = ProfileRecord{};
  record.words[0] = kept;
  s.recipients.at(static_cast<std::size_t>(profile)) = TextField{};
}

// Unattended with pending 0 gives 1 (test); any nonzero pending command, such as 2, is passed
// through unchanged.
int SpecialCommand(int pending, bool unattended) { return unattended && pending == 0 ? kCommandTest : pending; }

}  // namespace gsm
