#pragma once
// The meter parameters that hold a module's configuration, and the byte layouts of their
// blocks. Multi-byte numbers are little-endian; texts are cp1251, zero-terminated in
// fixed fields of which at most 80 characters are used.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExtModModel.h"

namespace extmod {

using Bytes = std::vector<std::uint8_t>;

// Meter parameters.
inline constexpr std::uint8_t kParamSerial = 18;
inline constexpr std::uint8_t kParamVersion = 20;   // 0 version, 1 reference checksum, 2 checksum
inline constexpr std::uint8_t kParamAddress = 21;   // 0 network address, 1 logical + physical
inline constexpr std::uint8_t kParamInterface = 23;  // 1 module's own, 2 and 3 the meter's additional
inline constexpr std::uint8_t kParamDescriptor = 68;
inline constexpr std::uint8_t kParamModule = 69;

// Blocks of parameter 69 and the sizes the module takes them in.
enum ModuleBlock : std::uint8_t {
  kBlockProfile0 = 1,
  kBlockEthernet = 111,
  kBlockApn = 133,
  kBlockApnUser = 134,
  kBlockApnPassword = 135,
  kBlockGsmPort = 136,
  kBlockTimeouts = 137,
  kBlockNtp = 138,
  kBlockTimeZone = 139,
  kBlockJapSsid = 169,
  kBlockJapPassword = 170,
  kBlockSapSsid = 171,
  kBlockSapPassword = 172,
  kBlockJap = 173,
  kBlockSap = 174,
  kBlockTcpServer = 175,
  kBlockNetbios = 176,
  kBlockRestart = 240,
  kBlockRadioMode = 241,
  kBlockAuthMethod = 244,
};
inline constexpr int kTextWriteSize = 81;
inline constexpr int kProfileSize = 30;
inline constexpr int kTimeoutsSize = 16;
inline constexpr int kNtpWriteSize = 83;
inline constexpr int kEthernetSize = 27;
inline constexpr int kJapWriteSize = 19;
inline constexpr int kSapWriteSize = 23;
inline constexpr int kTcpServerSize = 3;
inline constexpr int kNetbiosWriteSize = 15;
inline constexpr int kInterfaceSize = 6;
inline constexpr int kDescriptorSize = 14;

// EthernetBlock offsets.
inline constexpr std::size_t kEthMac = 0, kEthIp = 6, kEthMask = 10, kEthGate = 14, kEthPorts = 18, kEthRoutes = 26;
// JapBlock offsets and flag bits.
inline constexpr std::size_t kJapIp = 0, kJapMask = 4, kJapGate = 8, kJapMac = 12, kJapFlags = 18;
// SapBlock offsets and flag bits.
inline constexpr std::size_t kSapIp = 0, kSapMask = 4, kSapGate = 8, kSapChannel = 12, kSapEncryption = 13,
                             kSapDhcpFirst = 14, kSapDhcpLast = 18, kSapFlags = 22;
inline constexpr std::uint8_t kFlagEnable = 0x01;      // JAP join, SAP create
inline constexpr std::uint8_t kFlagAutomatic = 0x02;   // JAP DHCP client, SAP automatic DHCP
inline constexpr std::uint8_t kFlagHidden = 0x80;      // SAP hidden
// TcpServerBlock flag bits (byte 2).
inline constexpr std::uint8_t kTcpRouter = 0x01, kTcpNetbios = 0x02;

// Profile 0 word 0 bits the dialog edits.
inline constexpr std::uint32_t kBitRouting = 1u << 13;
inline constexpr std::uint32_t kBitNtp = 1u << 20;
inline constexpr std::uint32_t kBitModemCalls = 1u << 21;

// TimeoutsBlock words.
enum TimeoutWord : int {
  kWordRetry = 0, kWordNoExchange = 1, kWordRestart = 2, kWordReconnect = 3,
  kWordSyncPeriod = 4, kWordCorrectAbove = 5, kWordCorrectBelow = 6, kWordMaxClients = 7,
};

std::uint16_t U16At(const std::uint8_t* data, std::size_t at);
void PutU16(std::uint8_t* data, std::size_t at, std::uint16_t value);
std::uint16_t Word(const WorkingCopies& c, int word);
void SetWord(WorkingCopies& c, int word, std::uint16_t value);

bool ProfileBit(const WorkingCopies& c, std::uint32_t bit);
void SetProfileBit(WorkingCopies& c, std::uint32_t bit, bool on);

// A block the dialog writes back must come whole: shorter answers are damaged blocks
// ("Блок данных поврежден"), and nothing of them is stored.
void RequireLength(int length, int needed);

// A text block as the module answers it: taken as far as it goes, cut at 80 characters,
// zero after the text.
Block82 TextBlock(const std::uint8_t* data, int length);
// The 81 bytes of a text block on the wire (byte 80 always 0).
Bytes TextWire(const Block82& text);
// UTF-8 <-> the cp1251 field. Empty optional when cp1251 cannot hold a character.
std::optional<Block82> TextField82(std::string_view utf8);
std::string Text82(const Block82& field);
// The number of characters of a UTF-8 text.
std::size_t CharCount(std::string_view utf8);
// The first n characters of a UTF-8 text.
std::string FirstChars(std::string_view utf8, std::size_t n);

// The serial interface lists.
inline constexpr std::array<const char*, 9> kBaudTexts{"100", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400"};
inline constexpr int kInterfaceTypes = 4;  // "RS232", "RS485", "MBUS", "нет"
inline constexpr int kParityItems = 3;     // "без паритета", "нечетность", "четность"
inline constexpr int kStopItems = 2;       // "1", "2"

struct InterfaceRecord {
  std::array<std::uint8_t, kInterfaceSize> bytes{};
  std::uint16_t baud() const { return U16At(bytes.data(), 0); }
};
InterfaceRecord DecodeInterface(const std::uint8_t* data, int length);

// What the four lists of an interface group select for a record (-1: no selection).
struct InterfaceChoice {
  int type = -1, baud = -1, stop = -1, parity = -1;
};
InterfaceChoice ChoiceOf(const InterfaceRecord& record);
// The record to write: baud from the list text (9600 when none), bytes 2 and 3 as read,
// parity and stop bits from the lists.
InterfaceRecord RecordFrom(const InterfaceRecord& current, const InterfaceChoice& choice);

// The NetBIOS name as shown: byte 15 is the terminator, trailing blanks trimmed.
std::string NetbiosText(const std::array<std::uint8_t, 16>& name);

// Encryption list index <-> SapBlock byte 13: "OPEN" 0, then WPA_PSK 2, WPA2_PSK 3, WPA_WPA2_PSK 4.
int EncryptionIndex(std::uint8_t value);

}  // namespace extmod
