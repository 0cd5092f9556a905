// What the state view makes of the module's state blocks: the colours and hints of every
// code table, the Wi-Fi addresses, the GSM flags, the signal report and the time stamps.
#include <gtest/gtest.h>

#include <functional>

#include "ModuleState.h"

using namespace extmod;
using Bytes = std::vector<std::uint8_t>;
using C = LampColour;

namespace {

// These are the expected lamps shared by several tests: black for an unknown code, white for a
// link not in use, and white with no hint.
const Lamp kUndefined{C::Black, "Неопределено"};
const Lamp kUnused{C::White, "Не используется"};
const Lamp kBlank{C::White, ""};

}  // namespace

// Only the listed codes have lamps. Their neighbours 1, 21 and 130 are undefined, so codes are
// matched exactly and not by range.
TEST(ModuleState, ConnectionCodesHaveTheirColourAndHintAndAnyOtherIsUndefined) {
  const std::pair<int, Lamp> table[] = {
      {0, {C::Cream, "Закрыто"}},     {20, {C::Yellow, "Ожидание"}},  {23, {C::Lime, "Соединение"}},
      {28, {C::Red, "Разъединение"}}, {129, {C::Aqua, "Прием"}},      {131, {C::Fuchsia, "Передача"}},
      {1, kUndefined},                {21, kUndefined},               {130, kUndefined},
      {255, kUndefined},
  };
  for (const auto& [code, lamp] : table) EXPECT_EQ(ConnectionLamp(static_cast<std::uint8_t>(code)), lamp) << code;
}

TEST(ModuleState, EthernetModuleStatesAndTheConnectionsInUse) {
  const Lamp waiting{C::Yellow, "Ожидание"}, sending{C::Fuchsia, "Передача"}, closed{C::Cream, "Закрыто"};
  const Lamp receiving{C::Aqua, "Прием"};
  struct Case {
    Bytes block;
    Lamp module;
    std::array<Lamp, 4> links;
  };
  // In the 0xFF and 0xCC states every link lamp is blank, and in an unknown state every link is
  // undefined as well. When ready, 0x53 uses links 1 and 2, 0x5C uses 3 and 4, and 0x5F uses all
  // four, where code 7 is undefined. The last row has six bytes, so an extra byte does not stop
  // decoding.
  const Case cases[] = {
      {{0xFF, 20, 20, 20, 20}, {C::Red, "Перезапуск"}, {kBlank, kBlank, kBlank, kBlank}},
      {{0xCC, 20, 20, 20, 20}, {C::Green, "Коллизия"}, {kBlank, kBlank, kBlank, kBlank}},
      {{0x50, 20, 20, 20, 20}, {C::Lime, "Готовность"}, {kUnused, kUnused, kUnused, kUnused}},
      // Connections 1 and 2 in use: their bytes count; 3 and 4 are not used whatever they say.
      {{0x53, 20, 131, 129, 0}, {C::Lime, "Готовность"}, {waiting, sending, kUnused, kUnused}},
      {{0x5C, 20, 131, 129, 0}, {C::Lime, "Готовность"}, {kUnused, kUnused, receiving, closed}},
      {{0x5F, 0, 7, 129, 131}, {C::Lime, "Готовность"}, {closed, kUndefined, receiving, sending}},
      {{0x4F, 20, 20, 20, 20}, kUndefined, {kUndefined, kUndefined, kUndefined, kUndefined}},
      {{0x60, 20, 20, 20, 20}, kUndefined, {kUndefined, kUndefined, kUndefined, kUndefined}},
      {{0x00, 0, 0, 0, 0, 0x11}, kUndefined, {kUndefined, kUndefined, kUndefined, kUndefined}},
  };
  for (const Case& c : cases) {
    const EthernetState s = DecodeEthernetState(c.block);
    EXPECT_EQ(s.module, c.module) << int(c.block[0]);
    EXPECT_EQ(s.links, c.links) << int(c.block[0]);
  }
}

// The test fills a 48-byte block: the japNow addresses at 0–11 and the JAP code at 12, the sapNow
// addresses at 14–25 and the SAP code at 26, the module state at 28, five link codes at 29–33, the
// restart stage at 35, and the two MACs at 36–47. Bytes 13, 27 and 34 hold 0xEE, and no expected
// value depends on them.
TEST(ModuleState, WifiBlockGivesTheCurrentAddressesAndEveryLamp) {
  Bytes b(48, 0);
  const Bytes fields[] = {{192, 168, 1, 34}, {255, 255, 255, 0}, {192, 168, 1, 1}};
  for (std::size_t i = 0; i < 3; ++i) std::copy(fields[i].begin(), fields[i].end(), b.begin() + 4 * i);
  b[12] = 85;  // joined
  b[13] = 0xEE;
  const Bytes own[] = {{10, 0, 0, 1}, {255, 0, 0, 0}, {10, 0, 0, 254}};
  for (std::size_t i = 0; i < 3; ++i) std::copy(own[i].begin(), own[i].end(), b.begin() + 14 + 4 * i);
  b[26] = 80;  // being created
  b[27] = 0xEE;
  b[28] = 0x5A;
  // The fifth code, 99, has no lamp and comes out undefined.
  const Bytes links{23, 129, 0, 28, 99};
  std::copy(links.begin(), links.end(), b.begin() + 29);
  b[34] = 0xEE;
  b[35] = 3;  // a stage, meaningless while the module is ready
  const Bytes macs{0x02, 0xAB, 0x00, 0x10, 0xFE, 0x0A, 0x5C, 0xCF, 0x7F, 0x01, 0x02, 0x03};
  std::copy(macs.begin(), macs.end(), b.begin() + 36);

  const WifiState s = DecodeWifiState(b);
  // Addresses are read as dotted decimals and MACs as six upper-case hex pairs joined by colons.
  EXPECT_EQ(s.japNow, (CurrentParameters{"192.168.1.34", "255.255.255.0", "192.168.1.1", "02:AB:00:10:FE:0A"}));
  EXPECT_EQ(s.sapNow, (CurrentParameters{"10.0.0.1", "255.0.0.0", "10.0.0.254", "5C:CF:7F:01:02:03"}));
  EXPECT_EQ(s.module, (Lamp{C::Lime, "Готовность"}));
  EXPECT_EQ(s.jap, (Lamp{C::Lime, "Подключено"}));
  EXPECT_EQ(s.sap, (Lamp{C::Yellow, "Создание..."}));
  EXPECT_EQ(s.links, (std::array<Lamp, 5>{Lamp{C::Lime, "Соединение"}, Lamp{C::Aqua, "Прием"},
                                          Lamp{C::Cream, "Закрыто"}, Lamp{C::Red, "Разъединение"}, kUndefined}));
}

// With module state 0xFF the lamp is red and the hint names the stage in byte 35. Stage 0 gives
// the bare hint, and any stage other than 1–9 and 255 gives "(Неопределено)".
TEST(ModuleState, WifiModuleStatesAndRestartStages) {
  const std::pair<int, const char*> stages[] = {
      {0, "Перезапуск"},
      {1, "Перезапуск (Инициализация)"},
      {2, "Перезапуск (Установка режима)"},
      {3, "Перезапуск (Настройка автосоединения)"},
      {4, "Перезапуск (Настройка IP собственной точки)"},
      {5, "Перезапуск (Настройка DHCP собственной точки)"},
      {6, "Перезапуск (Настройка IP внешней точки)"},
      {7, "Перезапуск (Подключение к внешней точке)"},
      {8, "Перезапуск (Создание собственной точки)"},
      {9, "Перезапуск (Включение TCP-сервера)"},
      {255, "Перезапуск (Готово)"},
      {10, "Перезапуск (Неопределено)"},
      {128, "Перезапуск (Неопределено)"},
  };
  Bytes b(48, 0);
  b[28] = 0xFF;
  for (const auto& [stage, hint] : stages) {
    b[35] = static_cast<std::uint8_t>(stage);
    EXPECT_EQ(DecodeWifiState(b).module, (Lamp{C::Red, hint})) << stage;
  }
  // Stage 7 is left set to show that it is ignored once the state is ready.
  b[35] = 7;
  for (int state : {0x50, 0x55, 0x5F}) {
    b[28] = static_cast<std::uint8_t>(state);
    EXPECT_EQ(DecodeWifiState(b).module, (Lamp{C::Lime, "Готовность"})) << state;
  }
  // 0xCC, which the Ethernet decoder shows as a collision, is undefined here.
  for (int state : {0x00, 0x4F, 0x60, 0xCC, 0xFE}) {
    b[28] = static_cast<std::uint8_t>(state);
    EXPECT_EQ(DecodeWifiState(b).module, kUndefined) << state;
  }
}

// JAP and SAP use separate tables: 17 and 50 have JAP lamps but are undefined for SAP.
TEST(ModuleState, AccessPointLinkCodes) {
  const std::pair<int, Lamp> jap[] = {
      {0, {C::Cream, "Отключено"}},
      {17, {C::Fuchsia, "Разъединено"}},
      {49, {C::Red, "Таймаут подключения"}},
      {50, {C::Red, "Неверный пароль"}},
      {51, {C::Red, "Точка не найдена"}},
      {52, {C::Red, "Ошибка подключения"}},
      {80, {C::Yellow, "Подключение..."}},
      {85, {C::Lime, "Подключено"}},
      {53, kUndefined},
      {255, kUndefined},
  };
  for (const auto& [code, lamp] : jap) EXPECT_EQ(JapLamp(static_cast<std::uint8_t>(code)), lamp) << code;
  const std::pair<int, Lamp> sap[] = {
      {0, {C::Cream, "Отключено"}}, {80, {C::Yellow, "Создание..."}}, {85, {C::Lime, "Создано"}},
      {17, kUndefined},             {50, kUndefined},
  };
  for (const auto& [code, lamp] : sap) EXPECT_EQ(SapLamp(static_cast<std::uint8_t>(code)), lamp) << code;
}

// Per the table, bit 2 (0x04) means restart and overrides all other bits. Bit 3 makes the modem
// lamp wait, bit 4 makes the TCP lamp wait, and bit 6 turns NTP on. Bit 0 alone is an incoming
// modem call (0x11). Together with bit 1 it becomes an incoming TCP connection instead (0x03,
// 0x0B).
TEST(ModuleState, GsmFlagsColourTheModemServerAndTimeLamps) {
  const Lamp restart{C::Red, "Перезапуск модуля"};
  const Lamp csdWait{C::Yellow, "Ожидание входящего модемного соединения"};
  const Lamp csdIdle{C::White, "Нет ожидания входящего модемного соединения"};
  const Lamp csdIn{C::Lime, "Входящее модемное соединение"};
  const Lamp tcpWait{C::Yellow, "Ожидание входящего TCP соединения"};
  const Lamp tcpIdle{C::White, "Нет ожидания входящего TCP соединения"};
  const Lamp tcpIn{C::Lime, "Входящее TCP соединение"};
  const Lamp ntpOn{C::Lime, "Синхронизация времени на NTP сервере"};
  const Lamp ntpOff{C::White, "Нет синхронизации времени на NTP сервере"};
  struct Case {
    std::uint8_t flags;
    Lamp csd, tcp, ntp;
  };
  const Case cases[] = {
      {0x04, restart, restart, restart},
      {0xFF, restart, restart, restart},  // restarting wins over everything
      {0x00, csdIdle, tcpIdle, ntpOff},
      {0x18, csdWait, tcpWait, ntpOff},
      {0x40, csdIdle, tcpIdle, ntpOn},
      {0x03, csdIdle, tcpIn, ntpOff},    // connected over TCP, no modem waiting
      {0x0B, csdWait, tcpIn, ntpOff},    // ... while the modem still waits for calls
      {0x11, csdIn, tcpWait, ntpOff},    // a modem call in, the server listening
      {0x41, csdIn, tcpIdle, ntpOn},
      {0x02, csdIdle, tcpIdle, ntpOff},  // bit 1 means nothing without bit 0
  };
  for (const Case& c : cases) {
    const GsmLamps g = GsmLampsFor(c.flags);
    EXPECT_EQ(g.csd, c.csd) << int(c.flags);
    EXPECT_EQ(g.tcp, c.tcp) << int(c.flags);
    EXPECT_EQ(g.ntp, c.ntp) << int(c.flags);
  }
}

// In these cases the report ends at its first zero, CR or 0xC0 byte, so a leading zero gives an
// empty value. A name is added only when '/' is second to last: a digit picks a name, any other
// character gives "?", and "7", "/" or "3/" get nothing.
TEST(ModuleState, SignalReportNamesTheAccessTechnologyOfItsLastTwoCharacters) {
  const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const std::pair<Bytes, const char*> cases[] = {
      {bytes("23/7"), " CSQ=23/7 - LTE (4G)"},
      {bytes("23"), " CSQ=23"},
      {{'3', '/', 0x0D}, " CSQ=3/"},
      {bytes("/7"), " CSQ=/7 - LTE (4G)"},
      {{}, " CSQ="},
      {{0, '2', '3', '/', '7'}, " CSQ="},
      {{'1', '8', '/', '2', 0, 'x'}, " CSQ=18/2 - UTRAN (3G)"},
      {{'1', '8', '/', '4', 0xC0, '/', '7'}, " CSQ=18/4 - UTRAN+HSPDA (3G)"},
      {bytes("7"), " CSQ=7"},
      {bytes("/"), " CSQ=/"},
      {bytes("9/x"), " CSQ=9/x - ?"},
  };
  for (const auto& [report, status] : cases) EXPECT_EQ(SignalStatusText(report), status);
  const char* names[] = {"GSM (2G)",         "GSM COMPACT (2G)",       "UTRAN (3G)", "GSM+EDGE (2G)",
                         "UTRAN+HSPDA (3G)", "UTRAN+HSUPA (3G)",       "UTRAN+HSPDA+HSUPA (3G)",
                         "LTE (4G)",         "EC-GSM-IoT (IoT)",       "E-UTRAN (?)"};
  // The digits 0 to 9 after "15/" map onto names in order; for example, '7' gives names[7], "LTE
  // (4G)".
  for (char d = '0'; d <= '9'; ++d)
    EXPECT_EQ(SignalStatusText({'1', '5', '/', static_cast<std::uint8_t>(d)}),
              std::string(" CSQ=15/") + d + " - " + names[d - '0']);
}

TEST(ModuleState, StateCodesAndTimeStamps) {
  // Codes print as four upper-case hex digits. Code 4 has no name and gets the undefined-code
  // text.
  EXPECT_EQ(StateCodeText(5), "0005 - Готовность");
  EXPECT_EQ(StateCodeText(0xA8), "00A8 - (ОШИБКА) Установка адреса получателя");
  EXPECT_EQ(StateCodeText(4), "0004 - Неопределенный код!");

  // In this 20-byte block, bytes 8–13 hold the first stamp, printed day first with 2000 added to
  // the year. The rest of the block from byte 14 on stays zero, so the second stamp reads
  // 00-00-2000 00:00:00.
  Bytes ntp(20, 0);
  ntp[0] = 101;
  const Bytes first{5, 4, 3, 29, 2, 24};  // second, minute, hour, day, month, year - 2000
  std::copy(first.begin(), first.end(), ntp.begin() + 8);
  EXPECT_EQ(CorrectionStampsText(ntp), "[29-02-2024 03:04:05]  =>  [00-00-2000 00:00:00]");
}

// A state block shorter than its layout is never read past its end.
TEST(ModuleState, ShortStateBlocksAreDamaged) {
  // Each block is one byte short: four Ethernet bytes where the rows above use five, 47 Wi-Fi
  // bytes of 48, and 19 stamp bytes of 20. Each must throw the damaged-block message instead of
  // returning.
  const std::function<void()> decoders[] = {
      [] { DecodeEthernetState({0x5F, 0, 0, 0}); },
      [] { DecodeWifiState(Bytes(47, 0)); },
      [] { CorrectionStampsText(Bytes(19, 0)); },
  };
  for (const auto& decode : decoders) {
    try {
      decode();
      ADD_FAILURE() << "a short block was taken";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Блок данных поврежден");
    }
  }
}

// Each character lasts two counts over a cycle of eight: 0–1 give a dash, 2–3 a backslash, 4–5 a
// bar, 6–7 a slash, and 8 starts over. 255 is 7 modulo 8, so it gives a slash.
TEST(ModuleState, SpinnerTurnsThroughItsEightCharacters) {
  std::string turns;
  for (int i = 0; i < 10; ++i) turns += SpinnerText(static_cast<std::uint8_t>(i));
  EXPECT_EQ(turns, "——\\\\||//——");
  EXPECT_EQ(SpinnerText(255), "/");
}
