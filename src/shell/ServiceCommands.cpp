/*
 * Carries out the meter service commands on a TDevice. Each command checks its argument, reads
 * what it needs, authorizes when required and writes one parameter record. Access is held by a
 * TAccessGuard and closed explicitly after the writes. Numeric arguments are accepted only as
 * unsigned digit strings.
 */
#include "ServiceCommands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "Device.h"

namespace {

std::optional<long> wholeNumber(const std::string& text) {
  // Digits only, no sign and at most nine of them, so stol cannot overflow; an empty text gives
  // nothing.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stol(text);
}

std::array<std::uint8_t, 6> timeRecord(const std::tm& t) {
  // Order is seconds, minutes, hours, day, 1-based month, then the two-digit year: tm_year 125
  // becomes 25.
  return {static_cast<std::uint8_t>(t.tm_sec), static_cast<std::uint8_t>(t.tm_min),
          static_cast<std::uint8_t>(t.tm_hour), static_cast<std::uint8_t>(t.tm_mday),
          static_cast<std::uint8_t>(t.tm_mon + 1), static_cast<std::uint8_t>(t.tm_year + 1900 - 2000)};
}

std::string answerText(const TDevice& d, int maxLength) {
  const int n = std::min(d.DataLength(), maxLength);
  // A negative data length is clamped to zero, and the text stops at the first NUL byte.
  std::string s(reinterpret_cast<const char*>(d.AnswerData), static_cast<std::size_t>(std::max(n, 0)));
  return s.substr(0, s.find('\0'));
}

// Reads an interface record and puts the new baud rate into its first two bytes.
std::array<std::uint8_t, 6> patchedBaudRecord(TDevice& d, std::uint8_t sub, std::uint16_t baud) {
  d.ReadParam(23, sub);
  // Without six bytes there is nothing to patch, and it fails with the code 5 message.
  if (d.DataLength() < 6) throw std::runtime_error(TDeviceException::MessageFor(5));
  std::array<std::uint8_t, 6> rec{};
  std::copy(d.AnswerData, d.AnswerData + 6, rec.begin());
  // Low byte first: 9600 (0x2580) is stored as 0x80 then 0x25, and bytes 2 to 5 keep what the
  // meter sent.
  rec[0] = static_cast<std::uint8_t>(baud & 0xFF);
  rec[1] = static_cast<std::uint8_t>(baud >> 8);
  return rec;
}

}  // namespace

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void SyncTime(TDevice& d, const TClockFn& now) {
  const int version = d.ReadSoftwareVersion();
  // Meters of the 5xx series take long to set their clock.
  const int timeout = version >= 500 && version < 600 ? 8000 : 0;
  auto rec = timeRecord(now());
  try {
    // The first try uses subindex 0 without authorizing. Codes 3 and 4 fall through to the
    // authorized write; any other error is rethrown with its text.
    d.WriteParam(32, 0, timeout, 6, rec.data());
    return;
  } catch (const TDeviceException& e) {
    if (e.Code != 3 && e.Code != 4) throw std::runtime_error(e.what());
  }
  d.Authorize(kAuthDefaultMain | kAuthPromptMain);
  TAccessGuard access(d);
  // The prompt may have taken a while: the time is taken again.
  rec = timeRecord(now());
  d.WriteParam(32, 2, timeout, 6, rec.data());
  access.Close();
}

void NewParol(TDevice& d, const std::string& argument) { d.ChangePassword(argument); }

void SetNetAdr(TDevice& d, const std::string& argument, int loopIndex) {
  long address;
  if (argument.empty()) {
    // With no argument an address comes only from a loop: index 254 gives 255, and 255 or no loop
    // is an error.
    if (loopIndex < 0 || loopIndex + 1 > 255)
      throw std::runtime_error("Ошибка в аргументе команды 'SetNetAdr': сетевой адрес не задан");
    address = loopIndex + 1;
  } else {
    // A meter at address 0 answers every request on its line: an argument that is no
    // number, or one that only wraps round to 0, never becomes that address.
    const auto n = wholeNumber(argument);
    // "257" gives 1, "256" is an error and "0" gives 0.
    if (!n || (*n % 256 == 0 && *n != 0))
      throw std::runtime_error("Ошибка в аргументе команды 'SetNetAdr': " + argument);
    address = *n % 256;
  }
  const std::uint8_t value = static_cast<std::uint8_t>(address);
  d.Authorize(kAuthDefaultAdditional);
  TAccessGuard access(d);
  d.WriteParam(21, 0, 0, 1, &value);
  access.Close();
}

void SetBaudRate(TDevice& d, const std::string& argument) {
  long baud = 9600;
  if (!argument.empty()) {
    const auto n = wholeNumber(argument);
    // Zero and values above 65535 are refused, so the 16-bit cast keeps the number.
    if (!n || *n == 0 || *n > 65535) throw std::runtime_error("Ошибка в аргументе команды 'SetBaudRate': " + argument);
    baud = *n;
  }
  const auto rate = static_cast<std::uint16_t>(baud);
  auto rec = patchedBaudRecord(d, 0, rate);
  d.Authorize(kAuthDefaultAdditional);
  TAccessGuard access(d);
  d.WriteParam(23, 0, 0, 6, rec.data());
  // Versions 350 and above also get records 2 and 3, each read and patched just before its write
  // under the same access.
  if (d.ReadSoftwareVersion() >= 350) {
    for (std::uint8_t sub : {std::uint8_t{2}, std::uint8_t{3}}) {
      rec = patchedBaudRecord(d, sub, rate);
      d.WriteParam(23, sub, 0, 6, rec.data());
    }
  }
  access.Close();
}

TMeterIdentity ReadIdentity(TDevice& d) {
  TMeterIdentity id;
  const int version = d.ReadSoftwareVersion();
  // Versions 600 to 649 read the type from subindex 1, up to 80 characters; others use subindex 0,
  // up to 16.
  if (version >= 600 && version <= 649) {
    d.ReadParam(17, 1);
    id.typeText = answerText(d, 80);
  } else {
    d.ReadParam(17, 0);
    id.typeText = answerText(d, 16);
  }
  d.ReadParam(18);
  id.serialNumber = answerText(d, 10);
  d.ReadParam(22);
  id.userNumber = answerText(d, 8);
  return id;
}
