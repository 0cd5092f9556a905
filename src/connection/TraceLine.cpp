#include "TraceLine.h"

#include <cstdio>

#include "Crc16.h"
#include "DeviceException.h"

namespace {

constexpr std::uint8_t kFnWrite = 0x10;
constexpr std::uint8_t kFnPassword = 0x1F;
constexpr std::uint8_t kParamPassword = 37;  // the meter's own passwords, written by a password change
constexpr std::uint8_t kParamModule = 69;

// Module parameter blocks that hold a password: SMTP and APN of the GSM module, the
// joined and the offered access point of the Wi-Fi module.
bool passwordBlock(std::uint8_t sub) { return sub == 130 || sub == 135 || sub == 170 || sub == 172; }

// Reads use function 0x03 plus 16 times the phase.
bool readFunction(std::uint8_t fn) { return (fn & 0x0F) == 0x03 && fn <= 0x33; }

struct Secrecy {
  bool requestData = false;  // the request's data bytes are a password
  bool answerData = false;   // the answer's data bytes (or an echo of the request) are
};

Secrecy secrecyOf(std::uint8_t fn, std::uint8_t param, std::uint8_t sub) {
  if (fn == kFnPassword) return {true, true};
  if (fn == kFnWrite && (param == kParamPassword || (param == kParamModule && passwordBlock(sub)))) return {true, true};
  if (readFunction(fn) && param == kParamModule && passwordBlock(sub)) return {false, true};
  return {};
}

bool crcInPlace(const std::uint8_t* b, int n) {
  return n >= 2 && (CrcMatches(b, static_cast<std::size_t>(n), false) || CrcMatches(b, static_cast<std::size_t>(n), true));
}

}  // namespace

std::string HexWithMask(const std::uint8_t* bytes, int length, int maskFrom, int maskTo) {
  std::string out;
  char buf[4];
  for (int i = 0; i < length; ++i) {
    if (i) out += ' ';
    if (i >= maskFrom && i < maskTo) {
      out += "**";
      continue;
    }
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

std::string TTraceFormatter::Line(FrameDirection direction, const std::uint8_t* bytes, int length, std::int64_t ms,
                                  int bodyOffset) {
  return std::string(direction == FrameDirection::Sent ? "> " : "< ") + std::to_string(ms) + ' ' +
         Hex(direction, bytes, length, bodyOffset);
}

std::string TTraceFormatter::Hex(FrameDirection direction, const std::uint8_t* bytes, int length, int bodyOffset) {
  // The data start after function, parameter and sub-index (status in an answer).
  const int dataFrom = bodyOffset + 3;
  int maskFrom = length, maskTo = length;
  if (direction == FrameDirection::Sent) {
    const auto at = [&](int i) { return i < length ? bytes[i] : std::uint8_t{0}; };
    const Secrecy s = secrecyOf(at(bodyOffset), at(bodyOffset + 1), at(bodyOffset + 2));
    answerSecret_ = s.answerData;
    // Frames we send always end in their CRC, which stays visible.
    if (s.requestData) maskFrom = dataFrom, maskTo = length - 2;
  } else if (answerSecret_) {
    // Whatever came back may be the password (a read of the block, or our own frame
    // echoed by the line); only a CRC that checks is known not to be part of it.
    maskFrom = dataFrom;
    maskTo = crcInPlace(bytes, length) ? length - 2 : length;
  }
  return HexWithMask(bytes, length, maskFrom, maskTo);
}

const char* FrameModeName(int bodyOffset) {
  switch (bodyOffset) {
    case 1: return "N";
    case 7: return "NX";
    case 11: return "S";
    case 13: return "SX";
    default: return "?";
  }
}

namespace {

std::string functionName(std::uint8_t fn) {
  if (readFunction(fn)) return fn == 0x03 ? "чтение" : "чтение фаза " + std::to_string(fn >> 4);
  switch (fn) {
    case kFnWrite: return "запись";
    case kFnPassword: return "пароль";
    case 0x20: return "закрытие доступа";
    case 0x21: return "предкадр контроллера";
    case 0x32: return "канал модуля";
    default: {
      char b[32];
      std::snprintf(b, sizeof b, "функция %02X", fn);
      return b;
    }
  }
}

const char* verdictText(FrameVerdict v) {
  switch (v) {
    case FrameVerdict::BadCrc: return "ошибка CRC";
    case FrameVerdict::BadHeader: return "ошибка заголовка";
    case FrameVerdict::Echo: return "эхо";
    case FrameVerdict::TooShort: return "короткий ответ";
    case FrameVerdict::Collision: return "коллизия";
    default: return "";
  }
}

// "адр=1", "сн=1020????", with the counter of the extended modes.
std::string addressText(const std::uint8_t* b, int bodyOffset) {
  std::string s;
  if (bodyOffset == 1 || bodyOffset == 7) {
    s = "адр=" + std::to_string(b[bodyOffset == 1 ? 0 : 6]);
  } else {
    s = "сн=";
    for (int i = bodyOffset - 8; i < bodyOffset; ++i) s += (b[i] >= 0x20 && b[i] < 0x7F) ? static_cast<char>(b[i]) : '.';
  }
  if (bodyOffset == 7 || bodyOffset == 13) s += " сч=" + std::to_string(b[4]);
  return s;
}

}  // namespace

std::string DecodeFrame(FrameDirection direction, const std::uint8_t* bytes, int length, int bodyOffset,
                        FrameVerdict verdict) {
  const bool sent = direction == FrameDirection::Sent;
  if (!sent && verdict != FrameVerdict::Ok) return verdictText(verdict);
  // function, parameter, index or status, CRC
  if (length < bodyOffset + 5) return sent ? "?" : verdictText(FrameVerdict::TooShort);
  const std::uint8_t fn = bytes[bodyOffset] & 0x7F;
  const int third = bytes[bodyOffset + 2];
  std::string s = std::string(FrameModeName(bodyOffset)) + ' ' + addressText(bytes, bodyOffset) + ' ' +
                  functionName(fn) + " пар=" + std::to_string(bytes[bodyOffset + 1]);
  if (sent)
    s += " инд=" + std::to_string(third);
  else
    s += " статус=" + std::to_string(third) + " (" + TDeviceException::MessageFor(third) + ")";
  return s + " данные=" + std::to_string(length - bodyOffset - 5);
}
