#pragma once
// The GSM module's configuration as the page edits it, and the byte layouts of the
// module parameter (69) blocks it is exchanged in. Texts are held as the module holds
// them (cp1251, zero-terminated in fixed fields); the page reads and types them as UTF-8.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gsm {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kModuleParam = 69;

// Block indexes of parameter 69 used by the GSM page and its test window.
enum GsmBlock : std::uint8_t {
  kBlockSmtpServer = 128,
  kBlockSmtpUser = 129,
  kBlockSmtpPassword = 130,
  kBlockSenderName = 131,
  kBlockSenderAddress = 132,
  kBlockApn = 133,
  kBlockApnUser = 134,
  kBlockApnPassword = 135,
  kBlockServerPort = 136,
  kBlockTimers = 137,
  kBlockNtpServer = 138,
  kBlockUtcOffset = 139,
  kBlockSmtpSecurity = 152,
  kBlockImei = 230,
  kBlockImsi = 231,
  kBlockCcid = 232,
  kBlockRestart = 240,
  kBlockRadioMode = 241,
  kBlockAuthMethod = 244,
  kBlockModel = 250,
  kBlockSignal = 251,
  kBlockStateFlags = 253,
  kBlockSyncState = 254,
  kBlockOperationState = 255,
};
inline constexpr std::uint8_t RecipientBlock(int profile) { return static_cast<std::uint8_t>(2 * profile); }
inline constexpr std::uint8_t ProfileBlock(int profile) { return static_cast<std::uint8_t>(2 * profile + 1); }

// A text field: cp1251 bytes, at most 80 characters, always zero after the text.
inline constexpr std::size_t kTextFieldSize = 82;
inline constexpr std::size_t kTextMaxChars = 80;
inline constexpr std::size_t kPasswordMaxChars = 79;  // the password edits accept one less
using TextField = std::array<std::uint8_t, kTextFieldSize>;

// The cp1251 field of a UTF-8 text cut to maxChars characters; empty optional when the
// text holds a character cp1251 cannot hold (the module would show a "?" instead).
std::optional<TextField> MakeTextField(std::string_view utf8, std::size_t maxChars = kTextMaxChars);
std::string FieldText(const TextField& field);  // UTF-8, up to the first zero

// Flag bits of word 0 of a profile record.
inline constexpr std::uint32_t kBitProfileEnabled = 1u << 8;
inline constexpr std::uint32_t kBitIncomingSms = 1u << 9;
inline constexpr std::uint32_t kBitRouting = 1u << 13;
inline constexpr std::uint32_t kBitNtp = 1u << 20;
inline constexpr std::uint32_t kBitModemCalls = 1u << 21;
inline constexpr std::uint32_t kBitFirstDirection = 1u << 24;
inline constexpr std::uint32_t kDirectionBits = 0xFu << 24;
// Module-wide flags kept in profile 0 (they survive clearing the recipient).
inline constexpr std::uint32_t kModuleWideBits = kBitIncomingSms | kBitRouting | kBitNtp | kBitModemCalls;

struct ProfileRecord {
  std::array<std::uint32_t, 8> words{};
};

// Timer words of block 137.
enum TimerWord : int {
  kTimerRetry = 0,
  kTimerNoExchange = 1,
  kTimerRestart = 2,
  kTimerSms = 3,
  kTimerSyncPeriod = 4,
  kTimerCorrectAbove = 5,
  kTimerCorrectBelow = 6,
  kTimerMaxClients = 7,
};

// The text fields the page edits.
enum class GsmText {
  SmtpHost, SmtpUser, SmtpPassword, SenderName, SenderAddress, Apn, ApnUser, ApnPassword, NtpHost
};

inline constexpr const char* kDefaultNtpHost = "pool.ntp.org";

struct GsmSettings {
  GsmSettings();

  std::array<TextField, 4> recipients{};
  std::array<ProfileRecord, 4> profiles{};
  std::uint16_t smtpPort = 25;
  TextField smtpHost{}, smtpUser{}, smtpPassword{}, senderName{}, senderAddress{};
  TextField apn{}, apnUser{}, apnPassword{};
  std::uint16_t serverPort = 0;
  std::array<std::uint16_t, 8> timers{300, 60, 1800, 60, 24, 1, 60, 1};
  std::uint16_t ntpPort = 123;
  TextField ntpHost{};
  std::int8_t utcOffset = 3;
  std::uint8_t smtpSecurity = 0;  // 0 none, 1 SSL, 2 STARTTLS
  std::uint8_t radioMode = 1;     // 0 automatic, 1 2G ... 4 5G; other bytes kept as read
  std::uint8_t authMethod = 0;    // combo index: the module's byte plus one, modulo 256
  std::string serialNumber;       // of the last exchange

  // A password block is written only when its field holds a password that was typed, or
  // that a read brought back, since the block was last written. A fresh page, a module
  // that reads its passwords back as zeros and a password already sent (the page clears
  // it) leave the field empty: sending that would wipe the module's password.
  bool smtpPasswordPending = false;
  bool apnPasswordPending = false;

  TextField& field(GsmText which);
  const TextField& field(GsmText which) const;
  std::string text(GsmText which) const;
  // What the page's edit does on every change. False (nothing stored) when cp1251
  // cannot hold a character of the text.
  bool setText(GsmText which, std::string_view utf8);
  bool setRecipient(int profile, std::string_view utf8);
  std::string recipient(int profile) const;

  std::uint32_t& flags() { return profiles[0].words[0]; }
  std::uint32_t flags() const { return profiles[0].words[0]; }
  void setFlag(std::uint32_t bit, bool on);
  bool flag(std::uint32_t bit) const { return (flags() & bit) != 0; }
};

// ---- Block encodings (little-endian words, cp1251 texts) ----

// A text block of size 81 (texts of 129-135) or 82 (recipients): the field's bytes, the
// last byte zero.
Bytes EncodeText(const TextField& field, std::size_t size);
// Port then host in 81 bytes: blocks 128 and 138, 83 bytes.
Bytes EncodePortHost(std::uint16_t port, const TextField& host);
Bytes EncodeProfile(const ProfileRecord& record);  // the first 30 bytes
Bytes EncodeTimers(const std::array<std::uint16_t, 8>& timers);
Bytes EncodeU16(std::uint16_t value);

// A text reply is taken as far as it goes and zero-filled; the byte at forceZeroAt and
// everything after the text's own zero are zero, so no stale byte survives.
TextField DecodeText(const std::uint8_t* data, int length, std::size_t forceZeroAt = kTextMaxChars);
// Numeric and record replies shorter than their layout fail with "Блок данных поврежден".
void DecodePortHost(const std::uint8_t* data, int length, std::uint16_t& port, TextField& host);
ProfileRecord DecodeProfile(const std::uint8_t* data, int length);
std::array<std::uint16_t, 8> DecodeTimers(const std::uint8_t* data, int length);
std::uint16_t DecodeU16(const std::uint8_t* data, int length);
std::uint8_t DecodeU8(const std::uint8_t* data, int length);
// Read-only text blocks (model, signal report, IMEI...): characters up to the first zero.
std::string DecodePlainText(const std::uint8_t* data, int length);

// ---- Status blocks polled by the test window ----

struct GsmStateRecord {  // block 255
  std::uint8_t operation = 0;
  std::uint8_t test = 0;
  std::uint16_t profile = 0;
  std::int16_t detail = 0;
};
GsmStateRecord DecodeStateRecord(const std::uint8_t* data, int length);

struct GsmStatusFlags {  // block 253
  std::uint8_t f0 = 0, f1 = 0;
};
GsmStatusFlags DecodeStatusFlags(const std::uint8_t* data, int length);

struct GsmTimeStamp {
  int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 2000;
};
struct NtpStateBlock {  // block 254
  std::uint8_t lastSuccess = 0;
  std::uint8_t lastAttempt = 0;
  GsmTimeStamp attemptTime, correctedFrom, correctedTo;
};
NtpStateBlock DecodeNtpState(const std::uint8_t* data, int length);

// The text of a damaged (short) block.
std::string DamagedBlockText();

}  // namespace gsm
