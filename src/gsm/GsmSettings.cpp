/*
 * Converts between the settings record and the module's block bytes, all little-endian. Text
 * fields are converted between UTF-8 and CP1251 zero-filled buffers. Each decoder first checks
 * that the block is at least as long as its layout and throws the damaged-block message when it is
 * short. Encoders produce blocks of fixed size. The GsmSettings accessors map a text identifier to
 * its field, and setting a password also raises that password's pending flag.
 */
#include "GsmSettings.h"

#include <algorithm>
#include <stdexcept>

#include "Cp1251.h"
#include "DeviceException.h"

namespace gsm {

namespace {

void requireLength(int length, int needed) {
  // Throws std::runtime_error carrying the device's damaged-block message.
  if (length < needed) throw std::runtime_error(DamagedBlockText());
}

// Low byte first: bytes 0x34 0x12 give 0x1234.
std::uint16_t u16At(const std::uint8_t* data, int at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

// Each byte is widened before shifting, so a high byte of 0x80 or more at shift 24 is not shifted
// into int's sign bit.
std::uint32_t u32At(const std::uint8_t* data, int at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

void pushU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void pushU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The six bytes run second, minute, hour, day, month, year; the year byte counts from 2000, so 24
// gives 2024.
GsmTimeStamp timeStampAt(const std::uint8_t* data, int at) {
  GsmTimeStamp t;
  t.second = data[at];
  t.minute = data[at + 1];
  t.hour = data[at + 2];
  t.day = data[at + 3];
  t.month = data[at + 4];
  t.year = 2000 + data[at + 5];
  return t;
}

}  // namespace

// The text of device exception code 5.
std::string DamagedBlockText() { return TDeviceException::MessageFor(5); }

// Returns nullopt when the text has no CP1251 form. Otherwise the copy stops at the shortest of
// the converted bytes, maxChars and kTextMaxChars, or at a zero byte, and the rest stays zero.
std::optional<TextField> MakeTextField(std::string_view utf8, std::size_t maxChars) {
  const auto bytes = utf8ToCp1251(utf8);
  if (!bytes) return std::nullopt;
  TextField field{};
  const std::size_t count = std::min({bytes->size(), maxChars, kTextMaxChars});
  for (std::size_t i = 0; i < count && (*bytes)[i] != '\0'; ++i) field[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return field;
}

std::string FieldText(const TextField& field) {
  std::string bytes;
  for (std::uint8_t b : field) {
    if (b == 0) break;
    bytes.push_back(static_cast<char>(b));
  }
  return cp1251ToUtf8(bytes);
}

// The dereference relies on kDefaultNtpHost converting to CP1251.
GsmSettings::GsmSettings() { ntpHost = *MakeTextField(kDefaultNtpHost); }

TextField& GsmSettings::field(GsmText which) {
  // The non-const overload reuses the const switch and casts the constness away, which is valid
  // because *this is non-const.
  return const_cast<TextField&>(static_cast<const GsmSettings&>(*this).field(which));
}

const TextField& GsmSettings::field(GsmText which) const {
  switch (which) {
    case GsmText::SmtpHost: return smtpHost;
    case GsmText::SmtpUser: return smtpUser;
    case GsmText::SmtpPassword: return smtpPassword;
    case GsmText::SenderName: return senderName;
    case GsmText::SenderAddress: return senderAddress;
    case GsmText::Apn: return apn;
    case GsmText::ApnUser: return apnUser;
    case GsmText::ApnPassword: return apnPassword;
    // NtpHost, and any value the switch does not list, both yield ntpHost.
    case GsmText::NtpHost: break;
  }
  return ntpHost;
}

std::string GsmSettings::text(GsmText which) const { return FieldText(field(which)); }

bool GsmSettings::setText(GsmText which, std::string_view utf8) {
  // Passwords take the shorter kPasswordMaxChars limit. Only a successful set raises the pending
  // flag, and a failed conversion leaves both the field and the flag as they were.
  const bool password = which == GsmText::SmtpPassword || which == GsmText::ApnPassword;
  const auto value = MakeTextField(utf8, password ? kPasswordMaxChars : kTextMaxChars);
  if (!value) return false;
  field(which) = *value;
  if (which == GsmText::SmtpPassword) smtpPasswordPending = true;
  if (which == GsmText::ApnPassword) apnPasswordPending = true;
  return true;
}

bool GsmSettings::setRecipient(int profile, std::string_view utf8) {
  const auto value = MakeTextField(utf8);
  if (!value) return false;
  // at() throws for a bad profile number; unconvertible text leaves the recipient unchanged.
  recipients.at(static_cast<std::size_t>(profile)) = *value;
  return true;
}

std::string GsmSettings::recipient(int profile) const {
  return FieldText(recipients.at(static_cast<std::size_t>(profile)));
}

void GsmSettings::setFlag(std::uint32_t bit, bool on) {
  if (on)
    flags() |= bit;
  else
    flags() &= ~bit;
}

// Emits exactly `size` bytes. Everything after the first zero, and any position past the field, is
// zero. The last byte is forced to zero, so a text that fills all `size` bytes loses its last
// character.
Bytes EncodeText(const TextField& field, std::size_t size) {
  Bytes out;
  bool ended = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = i < field.size() ? field[i] : 0;
    ended = ended || b == 0;
    out.push_back(ended ? 0 : b);
  }
  out.back() = 0;
  return out;
}

Bytes EncodePortHost(std::uint16_t port, const TextField& host) {
  Bytes out;
  pushU16(out, port);
  // Two port bytes followed by an 81-byte host make an 83-byte block.
  for (std::uint8_t b : EncodeText(host, 81)) out.push_back(b);
  return out;
}

Bytes EncodeProfile(const ProfileRecord& record) {
  Bytes out;
  for (std::uint32_t word : record.words) pushU32(out, word);
  // Words 0-6 take 28 bytes; cutting to 30 keeps only the low two bytes of word 7, which matches
  // DecodeProfile reading word 7 as 16 bits at offset 28.
  out.resize(30);
  return out;
}

Bytes EncodeTimers(const std::array<std::uint16_t, 8>& timers) {
  Bytes out;
  // Eight words give a 16-byte block.
  for (std::uint16_t word : timers) pushU16(out, word);
  return out;
}

Bytes EncodeU16(std::uint16_t value) {
  Bytes out;
  pushU16(out, value);
  return out;
}

// Copies at most min(length, field size) bytes and stops early at a zero byte or at forceZeroAt; a
// negative length copies nothing. Any uncopied position stays zero.
TextField DecodeText(const std::uint8_t* data, int length, std::size_t forceZeroAt) {
  TextField field{};
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), field.size());
  for (std::size_t i = 0; i < count && i < forceZeroAt; ++i) {
    if (data[i] == 0) break;
    field[i] = data[i];
  }
  return field;
}

void DecodePortHost(const std::uint8_t* data, int length, std::uint16_t& port, TextField& host) {
  requireLength(length, 2);
  port = u16At(data, 0);
  // The host text starts after the two port bytes, limited to kTextMaxChars characters.
  host = DecodeText(data + 2, length - 2, kTextMaxChars);
}

ProfileRecord DecodeProfile(const std::uint8_t* data, int length) {
  requireLength(length, 30);
  ProfileRecord record;
  for (int w = 0; w < 7; ++w) record.words[static_cast<std::size_t>(w)] = u32At(data, 4 * w);
  record.words[7] = u16At(data, 28);
  return record;
}

std::array<std::uint16_t, 8> DecodeTimers(const std::uint8_t* data, int length) {
  requireLength(length, 16);
  std::array<std::uint16_t, 8> timers{};
  for (int w = 0; w < 8; ++w) timers[static_cast<std::size_t>(w)] = u16At(data, 2 * w);
  return timers;
}

std::uint16_t DecodeU16(const std::uint8_t* data, int length) {
  requireLength(length, 2);
  return u16At(data, 0);
}

std::uint8_t DecodeU8(const std::uint8_t* data, int length) {
  requireLength(length, 1);
  return data[0];
}

// No length check: reading stops at the first zero or after `length` bytes, and an empty block
// gives an empty string.
std::string DecodePlainText(const std::uint8_t* data, int length) {
  std::string bytes;
  for (int i = 0; i < length && data[i] != 0; ++i) bytes.push_back(static_cast<char>(data[i]));
  return cp1251ToUtf8(bytes);
}

GsmStateRecord DecodeStateRecord(const std::uint8_t* data, int length) {
  requireLength(length, 6);
  GsmStateRecord r;
  r.operation = data[0];
  r.test = data[1];
  r.profile = u16At(data, 2);
  // The detail word is signed: 0xFFFF gives -1.
  r.detail = static_cast<std::int16_t>(u16At(data, 4));
  return r;
}

GsmStatusFlags DecodeStatusFlags(const std::uint8_t* data, int length) {
  requireLength(length, 2);
  return GsmStatusFlags{data[0], data[1]};
}

NtpStateBlock DecodeNtpState(const std::uint8_t* data, int length) {
  // Twenty bytes: two status bytes, then three 6-byte time stamps at offsets 2, 8 and 14.
  requireLength(length, 20);
  NtpStateBlock s;
  s.lastSuccess = data[0];
  s.lastAttempt = data[1];
  s.attemptTime = timeStampAt(data, 2);
  s.correctedFrom = timeStampAt(data, 8);
  s.correctedTo = timeStampAt(data, 14);
  return s;
}

}  // namespace gsm
