/*
 * Turns the raw numbers of the module's state blocks into the test window's texts and colours.
 * GsmCodeText resolves a code through the step table: 128 is success, 255 is unavailable, and
 * 129..254 is the failure of step code - 128 when stepCanFail allows it. TestCodeText and
 * SyncAttemptText build on it, ModemInformation joins the model and signal texts, and
 * IndicatorsFor maps the two status flag bytes to colours and a send caption. The functions keep
 * no state of their own.
 */
#include "GsmCodeText.h"

#include <array>
#include <cstdio>
#include <map>

namespace gsm {

namespace {

// Codes 0-127 name a step of the module's work; 128 + n says step n failed, for the
// steps that can fail.
const std::map<int, const char*>& stepTexts() {
  // Codes with no entry, such as 4 or 19, come out as kUndefined; the same text can stand under
  // several codes, as 16, 48 and 96 do.
  static const std::map<int, const char*> texts{
      {0, "Исходное состояние"},
      {1, "Ожидание выполнения тестовой посылки"},
      {2, "Перезапуск GSM-модуля"},
      {3, "Ручной запуск синхронизации времени NTP"},
      {5, "Готовность"},
      {8, "Режим TCP-сервера"},
      {15, "Функция недоступна"},
      // SMS
      {16, "Блокировка входящей связи"},
      {17, "Установка формата SMS"},
      {18, "Передача сообщения SMS"},
      // E-mail
      {32, "Разбор строки адреса E-Mail"},
      {33, "Очистка SMTP-профиля"},
      {34, "Установка адреса SMTP-сервера"},
      {35, "Установка конфигурации SMTP-сервера"},
      {36, "Установка имени пользователя SMTP-сервера"},
      {37, "Установка пароля пользователя SMTP-сервера"},
      {38, "Установка имени отправителя"},
      {39, "Установка адреса E-Mail отправителя"},
      {40, "Установка адреса получателя"},
      {41, "Установка темы письма"},
      {42, "Установка тела сообщения"},
      {43, "Настройка конфигурации GPRS"},
      {44, "Установка конфигурации DNS"},
      {45, "Установка профиля GPRS"},
      {46, "Передача сообщения E-Mail"},
      {47, "Настройка SSL"},
      // Incoming SMS
      {48, "Блокировка входящей связи"},
      {49, "Установка формата SMS"},
      {50, "Поиск входящих SMS"},
      {51, "Чтение входящей SMS"},
      {52, "Передача ответной SMS"},
      {53, "Удаление входящей SMS"},
      // TCP client
      {65, "Настройка конфигурации GPRS"},
      {66, "Установка профиля GPRS"},
      {67, "Установка режима одного клиента"},
      {68, "Установка непрозрачного режима"},
      {69, "Установка конфигурации DNS"},
      {70, "Установка параметров TCP-соединения"},
      {71, "Открытие TCP-соединения"},
      {72, "Определение параметров сессий"},
      {73, "Передача данных по TCP-соединению"},
      {74, "Определение параметров сессий"},
      {75, "Закрытие TCP-соединения"},
      // TCP server
      {81, "Настройка конфигурации GPRS"},
      {82, "Установка режима одного клиента"},
      {83, "Установка прозрачного режима"},
      {84, "Установка порта сервера"},
      {85, "Установка профиля GPRS"},
      {86, "Запуск TCP-сервера"},
      {87, "Запрос IP-адреса"},
      // Time synchronisation
      {96, "Блокировка входящей связи"},
      {97, "Настройка конфигурации GPRS"},
      {98, "Установка профиля GPRS"},
      {99, "Запрос времени NTP"},
      {100, "Чтение времени модема"},
      {101, "Время скорректировано успешно"},
      {102, "Некорректный формат времени модема"},
      {103, "Неверное значение времени модема"},
      {104, "Перебор коррекций времени"},
      {105, "Время совпадает"},
      {106, "Коррекция времени будет после тарифного импульса"},
      {107, "Коррекция времени будет после тарифного импульса"},
      {108, "Время вне допуска"},
      // FTP
      {113, "Настройка конфигурации GPRS"},
      {114, "Установка профиля GPRS"},
      {115, "Установка конфигурации DNS"},
      {116, "Установка пользователя FTP"},
      {117, "Установка пароля FTP"},
      {118, "Установка конфигурации FTP"},
      {119, "Открытие FTP-соединения"},
      {120, "Установка каталога на FTP-сервере"},
      {121, "Передача данных на FTP-сервер"},
      {122, "Ожидание готовности FTP-сервера"},
      {123, "Закрытие FTP-соединения"},
  };
  return texts;
}

// The steps whose failure the module reports as 128 + step.
bool stepCanFail(int n) {
  // Must agree with the table: 101..108 are in it but not here, so 229..236 read as undefined
  // rather than as errors.
  return n == 1 || (n >= 16 && n <= 18) || (n >= 32 && n <= 53) || (n >= 65 && n <= 75) || (n >= 81 && n <= 87) ||
         (n >= 96 && n <= 100) || (n >= 113 && n <= 123);
}

constexpr const char* kErrorPrefix = "(ОШИБКА) ";
constexpr const char* kUndefined = "Неопределенный код!";

// The failure codes of steps 40, 42, 46 and 50; only these get the detail number in TestCodeText.
bool hasDetail(int code) { return code == 168 || code == 170 || code == 174 || code == 178; }

std::string twoDigits(int v) {
  char buf[16];
  // Pads to two digits only; a value of 100 or more prints in full.
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

IndicatorColor whenSet(bool bit, IndicatorColor color) { return bit ? color : IndicatorColor::ButtonFace; }

// The first set bit in the order SMS, EMAIL, TCP, FTP names the channel: with f1 = 0x0A this gives
// SMS although the TCP bit is set too. With none of these bits set, only the verb is left.
std::string sendCaption(const char* verb, std::uint8_t f1) {
  const std::string prefix = verb;
  if (f1 & 0x02) return prefix + " SMS";
  if (f1 & 0x04) return prefix + " EMAIL";
  if (f1 & 0x08) return prefix + " TCP";
  if (f1 & 0x10) return prefix + " FTP";
  return prefix;
}

}  // namespace

std::string GsmCodeText(int code) {
  if (code == 128) return "Успешно выполнено";
  if (code == 255) return std::string(kErrorPrefix) + "Функция недоступна";
  // Goes one step down: 146 is step 18 failed and reads "(ОШИБКА) " plus the text of 18, while 132
  // (step 4, which cannot fail) is undefined. Since code - 128 is 1..126, the recursion ends at
  // the table lookup.
  if (code > 128 && code < 255) return stepCanFail(code - 128) ? kErrorPrefix + GsmCodeText(code - 128) : kUndefined;
  const auto it = stepTexts().find(code);
  return it == stepTexts().end() ? kUndefined : it->second;
}

std::string TestCodeText(const GsmStateRecord& state, bool detailOffered) {
  std::string text = GsmCodeText(state.test);
  // With detail 5, code 168 reads as its text followed by " (5)".
  if (detailOffered && hasDetail(state.test)) text += " (" + std::to_string(state.detail) + ")";
  return text;
}

std::string ProfileName(int profile) {
  static const std::array<const char*, 6> names{"Профиль 0", "Профиль 1",    "Профиль 2",
                                                "Профиль 3", "Входящие SMS", "Синхронизация времени"};
  return profile >= 0 && profile < 6 ? names[static_cast<std::size_t>(profile)] : "";
}

std::string AccessTechnologyName(char digit) {
  // The access technology values of 3GPP TS 27.007 (+COPS).
  static const std::array<const char*, 10> names{
      "GSM (2G)",         "GSM COMPACT (2G)",       "UTRAN (3G)", "GSM+EDGE (2G)",      "UTRAN+HSPDA (3G)",
      "UTRAN+HSUPA (3G)", "UTRAN+HSPDA+HSUPA (3G)", "LTE (4G)",   "EC-GSM-IoT (IoT)", "E-UTRAN (?)"};
  if (digit >= '0' && digit <= '9') return names[static_cast<std::size_t>(digit - '0')];
  return "?";
}

std::string AccessTechnologyLine(char digit) { return "\n" + AccessTechnologyName(digit); }

// The module's texts are shown up to the first character that is not printable ASCII.
std::string PrintablePrefix(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The cast makes bytes 128 and up stop the copy instead of testing negative; 127 itself is
    // kept, and a leading control character gives an empty string.
    if (u < 32 || u > 127) break;
    out.push_back(c);
  }
  return out;
}

std::string ModemInformation(const std::optional<std::string>& model, const std::optional<std::string>& signal) {
  std::string info;
  if (model) info += PrintablePrefix(*model);
  if (signal && !signal->empty()) {
    info += "\n" + PrintablePrefix(*signal);
    // Only a report whose second-to-last character is "/" gets the technology line: "21,0/7" adds
    // "\nLTE (4G)". The size check keeps the index in range.
    if (info.size() > 1 && info[info.size() - 2] == '/') info += AccessTechnologyLine(info.back());
  }
  // A signal that prints as nothing still leaves the newline, so the result is ":(" only when
  // neither text was given.
  return info.empty() ? ":(" : info;
}

std::string SignalCaption(const std::string& signal) { return "Результаты тестов (CSQ=" + signal + ")"; }

std::string Hex2(unsigned value) {
  char buf[16];
  // Masks to the low byte first, so 0x1A8 prints "A8".
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

std::string Hex4(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  return buf;
}

std::string FormatTimeStamp(const GsmTimeStamp& t) {
  return "[" + twoDigits(t.day) + "-" + twoDigits(t.month) + "-" + std::to_string(t.year) + " " + twoDigits(t.hour) +
         ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) + "]";
}

std::string SyncAttemptText(const NtpStateBlock& s) {
  // A failed attempt such as 227 (step 99) reads "(ОШИБКА) " plus the text of step 99.
  return FormatTimeStamp(s.attemptTime) + " " + GsmCodeText(s.lastAttempt);
}

std::string CorrectionText(const NtpStateBlock& s) {
  return FormatTimeStamp(s.correctedFrom) + "  =>  " + FormatTimeStamp(s.correctedTo);
}

GsmIndicators IndicatorsFor(const GsmStatusFlags& flags) {
  const std::uint8_t f0 = flags.f0;
  const auto bit = [f0](int n) { return (f0 >> n & 1) != 0; };
  GsmIndicators g;
  g.panel = whenSet(bit(2), IndicatorColor::Red);
  const IndicatorColor csdWaiting = whenSet(bit(3), IndicatorColor::Yellow);
  const IndicatorColor tcpWaiting = whenSet(bit(4), IndicatorColor::Yellow);
  // Bits 0 and 1 pick the live channel. Both set makes TCP lime while CSD shows only its waiting
  // bit 3. Bit 0 alone makes CSD lime while TCP shows its waiting bit 4. Otherwise, including bit
  // 1 alone, both show only their waiting bits. For example, f0 = 0x13 gives lime TCP and a
  // ButtonFace CSD.
  if (bit(0) && bit(1)) {
    g.csd = csdWaiting;
    g.tcp = IndicatorColor::Lime;
  } else if (bit(0)) {
    g.csd = IndicatorColor::Lime;
    g.tcp = tcpWaiting;
  } else {
    g.csd = csdWaiting;
    g.tcp = tcpWaiting;
  }
  g.sms = whenSet(bit(5), IndicatorColor::Lime);
  g.ntp = whenSet(bit(6), IndicatorColor::Lime);
  // Bit 7 gives the TEST caption and wins over bit 0x01 of f1. With neither set, send stays
  // ButtonFace and sendCaption stays empty, so the window keeps its caption.
  if (bit(7)) {
    g.send = IndicatorColor::Aqua;
    g.sendCaption = sendCaption("TEST", flags.f1);
  } else if (flags.f1 & 0x01) {
    g.send = IndicatorColor::Lime;
    g.sendCaption = sendCaption("SEND", flags.f1);
  }
  return g;
}

}  // namespace gsm
