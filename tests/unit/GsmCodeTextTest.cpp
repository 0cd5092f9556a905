// What the test window says about the module's state.
#include <gtest/gtest.h>

#include "GsmCodeText.h"

using namespace gsm;

TEST(GsmCodeText, EveryClassOfCode) {
  // Codes below 128 name a step and 128 means success. Several higher codes are a step's failure
  // 128 above it with "(ОШИБКА)" in front, as the pairs 18/146, 53/181, 75/203, 87/215 and 123/251
  // show. Codes 106 and 107 share one text.
  const std::pair<int, const char*> cases[] = {
      {0, "Исходное состояние"},
      {3, "Ручной запуск синхронизации времени NTP"},
      {5, "Готовность"},
      {8, "Режим TCP-сервера"},
      {15, "Функция недоступна"},
      {18, "Передача сообщения SMS"},
      {32, "Разбор строки адреса E-Mail"},
      {47, "Настройка SSL"},
      {53, "Удаление входящей SMS"},
      {68, "Установка непрозрачного режима"},
      {75, "Закрытие TCP-соединения"},
      {83, "Установка прозрачного режима"},
      {87, "Запрос IP-адреса"},
      {99, "Запрос времени NTP"},
      {106, "Коррекция времени будет после тарифного импульса"},
      {107, "Коррекция времени будет после тарифного импульса"},
      {108, "Время вне допуска"},
      {113, "Настройка конфигурации GPRS"},
      {123, "Закрытие FTP-соединения"},
      {128, "Успешно выполнено"},
      {129, "(ОШИБКА) Ожидание выполнения тестовой посылки"},
      {146, "(ОШИБКА) Передача сообщения SMS"},
      {168, "(ОШИБКА) Установка адреса получателя"},
      {181, "(ОШИБКА) Удаление входящей SMS"},
      {203, "(ОШИБКА) Закрытие TCP-соединения"},
      {215, "(ОШИБКА) Запрос IP-адреса"},
      {228, "(ОШИБКА) Чтение времени модема"},
      {251, "(ОШИБКА) Закрытие FTP-соединения"},
      {255, "(ОШИБКА) Функция недоступна"},
  };
  // The code goes into each failure message. The undefined list that follows includes 131 and 236,
  // which are 3 and 108 plus 128.
  for (const auto& [code, text] : cases) EXPECT_EQ(GsmCodeText(code), text) << code;
  // Gaps, steps that never fail, and results that are not steps.
  for (int code : {4, 6, 14, 19, 31, 54, 64, 76, 80, 88, 95, 109, 112, 124, 127, 130, 131, 133, 136, 143, 229, 236,
                   252, 254})
    EXPECT_EQ(GsmCodeText(code), "Неопределенный код!") << code;
}

// With the flag true, the detail is added in parentheses for test codes 0xA8 and 178. Code 169
// gets none even with the flag, and false never adds it.
TEST(GsmCodeText, TestResultCarriesItsDetailWhereTheFirmwareReportsIt) {
  GsmStateRecord s;
  s.test = 0xA8;
  s.detail = 3;
  EXPECT_EQ(TestCodeText(s, true), "(ОШИБКА) Установка адреса получателя (3)");
  EXPECT_EQ(TestCodeText(s, false), "(ОШИБКА) Установка адреса получателя");
  s.detail = -2;
  // The detail is signed, so -2 prints as "(-2)".
  s.test = 178;
  EXPECT_EQ(TestCodeText(s, true), "(ОШИБКА) Поиск входящих SMS (-2)");
  s.test = 169;
  EXPECT_EQ(TestCodeText(s, true), "(ОШИБКА) Установка темы письма");
  // Both pad with zeros to a fixed count of upper-case hex digits.
  EXPECT_EQ(Hex4(0xA8), "00A8");
  EXPECT_EQ(Hex2(6), "06");
  // A profile number past the named ones gives an empty string.
  EXPECT_EQ(ProfileName(5), "Синхронизация времени");
  EXPECT_EQ(ProfileName(6), "");
}

TEST(GsmCodeText, ModemInformationAndAccessTechnology) {
  // Version on the first line, signal on the second, then the access technology chosen by the
  // character after "/". Here "7" gives LTE (4G), the eighth line of the table below.
  EXPECT_EQ(ModemInformation(std::string("SIM800C R14.18"), std::string("21/7")), "SIM800C R14.18\n21/7\nLTE (4G)");
  // A missing version leaves the first line empty, and a non-digit after "/" gives "?".
  EXPECT_EQ(ModemInformation(std::nullopt, std::string("18/x")), "\n18/x\n?");
  // Without "/" no technology line is added.
  EXPECT_EQ(ModemInformation(std::nullopt, std::string("18")), "\n18");
  // With no version and an empty or absent signal the whole text is ":(". A version with no
  // signal, as in the next case, gives the version alone, cut at its first control byte.
  EXPECT_EQ(ModemInformation(std::nullopt, std::string("")), ":(");
  EXPECT_EQ(ModemInformation(std::nullopt, std::nullopt), ":(");
  // Only printable ASCII is shown.
  EXPECT_EQ(ModemInformation(std::string("EC25\x01junk"), std::nullopt), "EC25");
  const char* lines[] = {"\nGSM (2G)",         "\nGSM COMPACT (2G)",       "\nUTRAN (3G)", "\nGSM+EDGE (2G)",
                         "\nUTRAN+HSPDA (3G)", "\nUTRAN+HSUPA (3G)",       "\nUTRAN+HSPDA+HSUPA (3G)",
                         "\nLTE (4G)",         "\nEC-GSM-IoT (IoT)",       "\nE-UTRAN (?)"};
  // Digit d picks line d. Each line starts with a newline so it can be appended after the signal.
  for (int d = 0; d < 10; ++d) EXPECT_EQ(AccessTechnologyLine(static_cast<char>('0' + d)), lines[d]);
  // The signal text goes inside the caption's parentheses.
  EXPECT_EQ(SignalCaption("21/7"), "Результаты тестов (CSQ=21/7)");
}

TEST(GsmCodeText, SyncTimes) {
  NtpStateBlock s;
  s.lastAttempt = 101;
  // Fields go seconds, minutes, hours, day, month, year, as the expected "[02-01-2026 03:04:05]"
  // shows.
  s.attemptTime = {5, 4, 3, 2, 1, 2026};
  s.correctedFrom = {59, 59, 23, 31, 12, 2025};
  s.correctedTo = {0, 0, 0, 1, 1, 2026};
  EXPECT_EQ(SyncAttemptText(s), "[02-01-2026 03:04:05] Время скорректировано успешно");
  // Old and new time, each as day-month-year, joined by "=>" with two spaces on each side.
  EXPECT_EQ(CorrectionText(s), "[31-12-2025 23:59:59]  =>  [01-01-2026 00:00:00]");
}

// IndicatorsFor turns two status bytes into five indicator colours plus the send indicator's
// colour and optional caption.
TEST(GsmIndicators, ColoursAndSendCaption) {
  using C = IndicatorColor;
  struct Case {
    std::uint8_t f0, f1;
    C panel, csd, tcp, sms, ntp, send;
    const char* caption;  // nullptr: unchanged
  };
  // With 0x80 in f0 the send indicator is aqua and its caption follows f1: 02 SMS, 0C EMAIL, 10
  // FTP, plain TEST for 00. Without it, f1 09 and 01 give lime with "SEND TCP" and "SEND", and 1E
  // leaves the colour and the caption unset.
  const Case cases[] = {
      {0x00, 0x00, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x04, 0x00, C::Red, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x03, 0x00, C::ButtonFace, C::ButtonFace, C::Lime, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x0B, 0x00, C::ButtonFace, C::Yellow, C::Lime, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x01, 0x00, C::ButtonFace, C::Lime, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x11, 0x00, C::ButtonFace, C::Lime, C::Yellow, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x18, 0x00, C::ButtonFace, C::Yellow, C::Yellow, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
      {0x60, 0x00, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Lime, C::Lime, C::ButtonFace, nullptr},
      {0x80, 0x02, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Aqua, "TEST SMS"},
      {0x80, 0x0C, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Aqua, "TEST EMAIL"},
      {0x80, 0x10, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Aqua, "TEST FTP"},
      {0x80, 0x00, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Aqua, "TEST"},
      {0x00, 0x09, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Lime, "SEND TCP"},
      {0x00, 0x01, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::Lime, "SEND"},
      {0x00, 0x1E, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, C::ButtonFace, nullptr},
  };
  for (const Case& c : cases) {
    const auto g = IndicatorsFor({c.f0, c.f1});
    // Both bytes in decimal, for the failure messages.
    const std::string at = "f0 " + std::to_string(c.f0) + " f1 " + std::to_string(c.f1);
    EXPECT_EQ(g.panel, c.panel) << at;
    EXPECT_EQ(g.csd, c.csd) << at;
    EXPECT_EQ(g.tcp, c.tcp) << at;
    EXPECT_EQ(g.sms, c.sms) << at;
    EXPECT_EQ(g.ntp, c.ntp) << at;
    EXPECT_EQ(g.send, c.send) << at;
    // A caption must be present exactly when the case gives one.
    EXPECT_EQ(g.sendCaption.has_value(), c.caption != nullptr) << at;
    if (c.caption) {
      EXPECT_EQ(*g.sendCaption, c.caption) << at;
    }
  }
}
