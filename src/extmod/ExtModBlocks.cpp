/*
 * Helpers for the little-endian fields of module blocks kept in WorkingCopies: 16-bit words of the
 * timeouts block, bits of profile word 0, and the 6-byte serial interface record converted to list
 * indexes and back. The text helpers wrap the gsm functions for the cp1251 fields and count or cut
 * UTF-8 by characters. None of them checks offsets, so callers must stay inside the buffers.
 */
#include "ExtModBlocks.h"

#include <stdexcept>

#include "Cp1251.h"
#include "GsmSettings.h"

namespace extmod {

// Low byte first: bytes 0x34, 0x12 give 0x1234.
std::uint16_t U16At(const std::uint8_t* data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

void PutU16(std::uint8_t* data, std::size_t at, std::uint16_t value) {
  data[at] = static_cast<std::uint8_t>(value & 0xFF);
  data[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Word n sits at byte 2n; kWordMaxClients (7) takes bytes 14 and 15, the last two of the 16-byte
// block.
std::uint16_t Word(const WorkingCopies& c, int word) {
  return U16At(c.timeouts.data(), 2 * static_cast<std::size_t>(word));
}

void SetWord(WorkingCopies& c, int word, std::uint16_t value) {
  PutU16(c.timeouts.data(), 2 * static_cast<std::size_t>(word), value);
}

// Word 0 of the profile record is little-endian: bit n lives in byte n / 8.
bool ProfileBit(const WorkingCopies& c, std::uint32_t bit) {
  // Only the lowest byte the mask touches is tested. kBitNtp (1 << 20) gives byte 2 and mask 0x10.
  // A zero mask gives false.
  for (std::size_t byte = 0; byte < 4; ++byte)
    if (bit >> (8 * byte) & 0xFF) return (c.profile0[byte] & (bit >> (8 * byte))) != 0;
  return false;
}

// Every non-zero byte of the mask is applied: kBitRouting (1 << 13) sets or clears 0x20 in
// profile0[1].
void SetProfileBit(WorkingCopies& c, std::uint32_t bit, bool on) {
  for (std::size_t byte = 0; byte < 4; ++byte) {
    const auto mask = static_cast<std::uint8_t>(bit >> (8 * byte));
    if (mask == 0) continue;
    c.profile0[byte] = static_cast<std::uint8_t>(on ? c.profile0[byte] | mask : c.profile0[byte] & ~mask);
  }
}

void RequireLength(int length, int needed) {
  if (length < needed) throw std::runtime_error(gsm::DamagedBlockText());
}

Block82 TextBlock(const std::uint8_t* data, int length) { return gsm::DecodeText(data, length); }

Bytes TextWire(const Block82& text) { return gsm::EncodeText(text, kTextWriteSize); }

std::optional<Block82> TextField82(std::string_view utf8) { return gsm::MakeTextField(utf8); }

std::string Text82(const Block82& field) { return gsm::FieldText(field); }

// Counts the bytes that are not continuation bytes (10xxxxxx), so "Привет", 12 bytes long, counts
// 6.
std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The cut falls just before the lead byte of character n + 1: n = 2 on "abc" gives "ab", n = 0
// gives an empty string, and a text of n characters or fewer comes back whole.
std::string FirstChars(std::string_view utf8, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == n) return std::string(utf8.substr(0, i));
  }
  return std::string(utf8);
}

// Only the first 6 bytes are kept; anything after them in the answer is dropped.
InterfaceRecord DecodeInterface(const std::uint8_t* data, int length) {
  RequireLength(length, kInterfaceSize);
  InterfaceRecord r;
  std::copy(data, data + kInterfaceSize, r.bytes.begin());
  return r;
}

// Each list keeps -1 when its byte is out of range. The baud is matched by its decimal text, so
// 0x2580 = 9600 selects index 6, and a rate not in the list selects nothing. Stop byte 1 or 2
// gives index 0 or 1.
InterfaceChoice ChoiceOf(const InterfaceRecord& record) {
  InterfaceChoice c;
  const auto& b = record.bytes;
  if (b[2] < kInterfaceTypes) c.type = b[2];
  const std::string baud = std::to_string(record.baud());
  for (std::size_t i = 0; i < kBaudTexts.size(); ++i)
    if (baud == kBaudTexts[i]) c.baud = static_cast<int>(i);
  if (b[4] < kParityItems) c.parity = b[4];
  if (b[5] == 1 || b[5] == 2) c.stop = b[5] - 1;
  return c;
}

InterfaceRecord RecordFrom(const InterfaceRecord& current, const InterfaceChoice& choice) {
  InterfaceRecord r = current;
  std::uint16_t baud = 9600;
  if (choice.baud >= 0 && choice.baud < static_cast<int>(kBaudTexts.size()))
    baud = static_cast<std::uint16_t>(std::stoi(kBaudTexts[static_cast<std::size_t>(choice.baud)]));
  PutU16(r.bytes.data(), 0, baud);
  r.bytes[4] = static_cast<std::uint8_t>(choice.parity);
  r.bytes[5] = static_cast<std::uint8_t>(choice.stop + 1);
  return r;
}

// Reads at most 15 bytes and stops at the first zero; a name of blanks only shows as empty.
std::string NetbiosText(const std::array<std::uint8_t, 16>& name) {
  std::string bytes;
  for (std::size_t i = 0; i < 15 && name[i] != 0; ++i) bytes.push_back(static_cast<char>(name[i]));
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return cp1251ToUtf8(bytes);
}

// Any other value, 1 among them, gives -1: no selection.
int EncryptionIndex(std::uint8_t value) {
  switch (value) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return -1;
  }
}

}  // namespace extmod
