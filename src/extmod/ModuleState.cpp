/*
 * Turns the raw bytes of the module's state blocks into lamps, each a colour with a hint, and into
 * the status strings of the state view. Code tables are static maps read through lampOf, which
 * gives the black "Неопределено" lamp for any code they do not list. The Ethernet and Wi-Fi
 * decoders check the block length first and then read fixed offsets. The GSM helpers hand the text
 * decoding to the gsm namespace.
 */
#include "ModuleState.h"

#include <algorithm>
#include <map>

#include "ExtModBlocks.h"
#include "ExtModParsers.h"
#include "GsmCodeText.h"
#include "GsmSettings.h"
#include "GsmTestPoll.h"

namespace extmod {

namespace {

using C = LampColour;

const Lamp kUndefined{C::Black, "Неопределено"};

Lamp lampOf(const std::map<int, Lamp>& table, int code) {
  const auto it = table.find(code);
  return it == table.end() ? kUndefined : it->second;
}

// Only the high four bits are compared; the Ethernet decoder reads the low four bits separately as
// the connections in use.
bool isReady(std::uint8_t moduleState) { return (moduleState & 0xF0) == 0x50; }

// ---- Wi-Fi state block offsets ----
constexpr std::size_t kWifiJapIp = 0, kWifiJapMask = 4, kWifiJapGate = 8, kWifiJapState = 12;
// Each address takes four bytes and each MAC six, so the connection codes are bytes 29..33, the
// stage is byte 35 and the SAP MAC ends at byte 47, the last byte of the 48-byte block.
constexpr std::size_t kWifiSapIp = 14, kWifiSapMask = 18, kWifiSapGate = 22, kWifiSapState = 26;
constexpr std::size_t kWifiModule = 28, kWifiLinks = 29, kWifiStage = 35, kWifiJapMac = 36, kWifiSapMac = 42;

CurrentParameters parametersAt(const std::vector<std::uint8_t>& b, std::size_t ip, std::size_t mask,
                               std::size_t gate, std::size_t mac) {
  return {IpText(&b[ip]), IpText(&b[mask]), IpText(&b[gate]), MacText(&b[mac])};
}

Lamp wifiModuleLamp(std::uint8_t state, std::uint8_t stage) {
  // 0xFF is tested before readiness and adds the restart stage: stage 7 gives "Перезапуск
  // (Подключение к внешней точке)".
  if (state == 0xFF) return {C::Red, "Перезапуск" + RestartStageText(stage)};
  if (isReady(state)) return {C::Lime, "Готовность"};
  return kUndefined;
}

}  // namespace

std::uint32_t LampRgb(LampColour colour) {
  switch (colour) {
    case C::Red: return 0xFF0000;
    case C::Lime: return 0x00FF00;
    case C::Green: return 0x008000;
    case C::Yellow: return 0xFFFF00;
    case C::Aqua: return 0x00FFFF;
    case C::Fuchsia: return 0xFF00FF;
    case C::Cream: return 0xFFFBF0;
    case C::White: return 0xFFFFFF;
    // Black and Face both end at 0x000000; Face's real colour comes from the desktop.
    case C::Black:
    case C::Face: break;
  }
  return 0x000000;
}

Lamp ConnectionLamp(std::uint8_t code) {
  static const std::map<int, Lamp> table{
      {0, {C::Cream, "Закрыто"}},      {20, {C::Yellow, "Ожидание"}}, {23, {C::Lime, "Соединение"}},
      {28, {C::Red, "Разъединение"}}, {129, {C::Aqua, "Прием"}},     {131, {C::Fuchsia, "Передача"}},
  };
  return lampOf(table, code);
}

EthernetState DecodeEthernetState(const std::vector<std::uint8_t>& b) {
  // A short block is refused before any byte is indexed, so b[0..4] are in range below.
  RequireLength(static_cast<int>(b.size()), kEthStateSize);
  EthernetState s;
  const std::uint8_t state = b[0];
  if (state == 0xFF || state == 0xCC) {
    // Restarting or in collision: no connection state means anything.
    s.module = state == 0xFF ? Lamp{C::Red, "Перезапуск"} : Lamp{C::Green, "Коллизия"};
    s.links.fill({C::White, ""});
  } else if (isReady(state)) {
    s.module = {C::Lime, "Готовность"};
    // The low four bits say which connections the module uses.
    for (std::size_t n = 0; n < 4; ++n)
      s.links[n] = (state >> n & 1) ? ConnectionLamp(b[n + 1]) : Lamp{C::White, "Не используется"};
  } else {
    s.module = kUndefined;
    // Any other state byte leaves every lamp undefined, the connections included.
    s.links.fill(kUndefined);
  }
  return s;
}

std::string RestartStageText(std::uint8_t stage) {
  static const std::map<int, const char*> stages{
      {0, ""},
      {1, " (Инициализация)"},
      {2, " (Установка режима)"},
      {3, " (Настройка автосоединения)"},
      {4, " (Настройка IP собственной точки)"},
      {5, " (Настройка DHCP собственной точки)"},
      {6, " (Настройка IP внешней точки)"},
      {7, " (Подключение к внешней точке)"},
      {8, " (Создание собственной точки)"},
      {9, " (Включение TCP-сервера)"},
      {255, " (Готово)"},
  };
  const auto it = stages.find(stage);
  // An unlisted stage such as 10 gives " (Неопределено)"; stage 0 adds nothing to "Перезапуск".
  return it == stages.end() ? " (Неопределено)" : it->second;
}

Lamp JapLamp(std::uint8_t code) {
  static const std::map<int, Lamp> table{
      {0, {C::Cream, "Отключено"}},
      {17, {C::Fuchsia, "Разъединено"}},
      {49, {C::Red, "Таймаут подключения"}},
      {50, {C::Red, "Неверный пароль"}},
      {51, {C::Red, "Точка не найдена"}},
      {52, {C::Red, "Ошибка подключения"}},
      {80, {C::Yellow, "Подключение..."}},
      {85, {C::Lime, "Подключено"}},
  };
  return lampOf(table, code);
}

Lamp SapLamp(std::uint8_t code) {
  static const std::map<int, Lamp> table{
      {0, {C::Cream, "Отключено"}},
      {80, {C::Yellow, "Создание..."}},
      {85, {C::Lime, "Создано"}},
  };
  return lampOf(table, code);
}

WifiState DecodeWifiState(const std::vector<std::uint8_t>& b) {
  RequireLength(static_cast<int>(b.size()), kWifiStateSize);
  WifiState s;
  s.japNow = parametersAt(b, kWifiJapIp, kWifiJapMask, kWifiJapGate, kWifiJapMac);
  s.sapNow = parametersAt(b, kWifiSapIp, kWifiSapMask, kWifiSapGate, kWifiSapMac);
  s.module = wifiModuleLamp(b[kWifiModule], b[kWifiStage]);
  s.jap = JapLamp(b[kWifiJapState]);
  s.sap = SapLamp(b[kWifiSapState]);
  // No in-use bits here: all five connections are shown as the module reports them.
  for (std::size_t n = 0; n < s.links.size(); ++n) s.links[n] = ConnectionLamp(b[kWifiLinks + n]);
  return s;
}

GsmLamps GsmLampsFor(std::uint8_t f) {
  const auto bit = [f](int n) { return (f >> n & 1) != 0; };
  GsmLamps g;
  // Bit 2 overrides every other bit: all three lamps show the restart, and the waiting and NTP
  // bits are ignored.
  if (bit(2)) {
    const Lamp restarting{C::Red, "Перезапуск модуля"};
    g.csd = g.tcp = g.ntp = restarting;
    return g;
  }
  const Lamp csdWaiting = bit(3) ? Lamp{C::Yellow, "Ожидание входящего модемного соединения"}
                                 : Lamp{C::White, "Нет ожидания входящего модемного соединения"};
  const Lamp tcpWaiting = bit(4) ? Lamp{C::Yellow, "Ожидание входящего TCP соединения"}
                                 : Lamp{C::White, "Нет ожидания входящего TCP соединения"};
  // Bit 0: a connection is up; bit 1 says it came in over TCP rather than by modem.
  if (bit(0) && bit(1)) {
    // For example, flags 0x13 (bits 0, 1 and 4) give the incoming TCP lamp, and with bit 3 clear
    // the CSD lamp is white.
    g.csd = csdWaiting;
    g.tcp = {C::Lime, "Входящее TCP соединение"};
  } else if (bit(0)) {
    g.csd = {C::Lime, "Входящее модемное соединение"};
    g.tcp = tcpWaiting;
  } else {
    g.csd = csdWaiting;
    g.tcp = tcpWaiting;
  }
  g.ntp = bit(6) ? Lamp{C::Lime, "Синхронизация времени на NTP сервере"}
                 : Lamp{C::White, "Нет синхронизации времени на NTP сервере"};
  return g;
}

std::string StateCodeText(std::uint8_t code) { return gsm::Hex4(code) + " - " + gsm::GsmCodeText(code); }

std::string SignalStatusText(const std::vector<std::uint8_t>& report) {
  std::string text;
  // An empty report, or one whose first byte is zero, leaves " CSQ=" alone.
  if (!report.empty() && report[0] != 0) {
    text = gsm::PrintablePrefix(std::string(report.begin(), report.end()));
    // The technology is named only when the last two characters kept are "/" and it.
    if (text.size() > 1 && text[text.size() - 2] == '/') text += " - " + gsm::AccessTechnologyName(text.back());
  }
  return " CSQ=" + text;
}

std::string CorrectionStampsText(const std::vector<std::uint8_t>& block) {
  return gsm::CorrectionText(gsm::DecodeNtpState(block.data(), static_cast<int>(block.size())));
}

std::uint8_t InfoItemBlock(int index) {
  // The items after "-" are the test window's info items, in its order.
  if (index <= 0 || index >= kInfoItems) return 0;
  return gsm::InfoBlock(static_cast<gsm::InfoItem>(index - 1));
}

std::string InfoText(const std::vector<std::uint8_t>& answer) {
  return gsm::DecodePlainText(answer.data(), static_cast<int>(answer.size()));
}

std::string SpinnerText(std::uint8_t counter) {
  // Each character appears twice, so the spinner changes every second cycle; the uint8_t counter
  // wraps at 256, a multiple of 8, so the sequence never jumps.
  static const std::array<const char*, 8> characters{"—", "—", "\\", "\\", "|", "|", "/", "/"};
  return characters[counter % 8];
}

}  // namespace extmod
