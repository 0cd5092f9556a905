/*
 * Lists, in the page's order and wording, the differences between two GsmSettings so that a write
 * can show them first. Each general field pairs a caption with a function that renders the value
 * as the page shows it. A field is compared only if the gates offer every feature it needs, and
 * when no gates are known, every field is compared. The four profiles follow: recipient, enable
 * switch, then per-cell selection changes and whole-word lines for bits that no cell covers.
 * ChangeLine and ChangeQuestion turn the list into text, with secret values hidden.
 */
#include "GsmChangeList.h"

#include <cstdio>
#include <functional>

#include "GsmPageModel.h"
#include "SelectionTable.h"

namespace gsm {

namespace {

using Shown = std::function<std::string(const GsmSettings&)>;

// A field of the page: its caption, how the page shows its value, and the features the
// firmware needs for a write to send it.
struct Field {
  std::string caption;
  Shown shown;
  std::vector<GsmFeature> needs;
  bool secret = false;
};

// The text is put between quotes as it is, without escaping.
std::string quotedText(const std::string& text) { return "\"" + text + "\""; }

Shown textOf(GsmText which) {
  return [which](const GsmSettings& s) { return quotedText(s.text(which)); };
}

Shown number(std::function<long long(const GsmSettings&)> value) {
  return [value](const GsmSettings& s) { return std::to_string(value(s)); };
}

Shown timer(int word) {
  return number([word](const GsmSettings& s) { return s.timers[static_cast<std::size_t>(word)]; });
}

Shown flag(std::uint32_t bit) {
  return [bit](const GsmSettings& s) { return std::string(s.flag(bit) ? "да" : "нет"); };
}

// A list's item; a byte the list has no item for is kept by the page, and named here.
Shown item(std::uint8_t GsmSettings::*field, std::vector<const char*> items) {
  return [field, items](const GsmSettings& s) {
    const std::uint8_t value = s.*field;
    // Example: radioMode 2 shows "3G", while 7 shows "код 7".
    return value < items.size() ? std::string(items[value]) : "код " + std::to_string(value);
  };
}

std::string withoutColon(std::string caption) {
  while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
  return caption;
}

std::vector<Field> fields(bool modemRestartTimer) {
  using F = GsmFeature;
  // The order here is the order of the list. modemRestartTimer selects the caption of the restart
  // timer from ServerTimeoutLabel.
  return {
      {"Точка доступа", textOf(GsmText::Apn), {}},
      {"Пользователь точки доступа", textOf(GsmText::ApnUser), {}},
      {"Пароль точки доступа", textOf(GsmText::ApnPassword), {}, true},
      {"Метод проверки пароля", item(&GsmSettings::authMethod, {"-", "none/def", "PAP", "CHAP", "PAP/CHAP"}), {}},
      {"Сервер SMTP", textOf(GsmText::SmtpHost), {}},
      {"Порт SMTP", number([](const GsmSettings& s) { return s.smtpPort; }), {}},
      {"Безопасное соединение", item(&GsmSettings::smtpSecurity, {"нет", "SSL", "STARTTLS"}), {F::ModelCheck}},
      {"Пользователь SMTP", textOf(GsmText::SmtpUser), {}},
      {"Пароль SMTP", textOf(GsmText::SmtpPassword), {}, true},
      {"Имя отправителя", textOf(GsmText::SenderName), {}},
      {"E-Mail отправителя", textOf(GsmText::SenderAddress), {}},
      {"Разрешение модемных соединений", flag(kBitModemCalls), {}},
      {"Обработка входящих SMS", flag(kBitIncomingSms), {}},
      {"Порт TCP-сервера", number([](const GsmSettings& s) { return s.serverPort; }), {F::ServerAndTimers}},
      {"Маршрутизация на основной интерфейс", flag(kBitRouting), {F::ServerAndTimers}},
      {"Максимум TCP-клиентов", timer(kTimerMaxClients), {F::ServerAndTimers, F::TimeSync}},
      {"Технология радиодоступа", item(&GsmSettings::radioMode, {"авто", "2G", "3G", "4G", "5G"}), {F::RadioTechnology}},
      {"Таймаут отсутствия обмена, c", timer(kTimerNoExchange), {F::ServerAndTimers}},
      {"Таймаут проверки SMS, c", timer(kTimerSms), {F::ServerAndTimers}},
      {withoutColon(ServerTimeoutLabel(modemRestartTimer).label), timer(kTimerRestart), {F::ServerAndTimers}},
      {"Таймаут повтора по ошибке, c", timer(kTimerRetry), {F::ServerAndTimers}},
      {"Синхронизация времени на сервере NTP", flag(kBitNtp), {F::TimeSync}},
      {"Сервер NTP", textOf(GsmText::NtpHost), {F::TimeSync}},
      {"Порт NTP", number([](const GsmSettings& s) { return s.ntpPort; }), {F::TimeSync}},
      {"UTC", [](const GsmSettings& s) { return UtcText(s.utcOffset); }, {F::TimeSync}},
      {"Таймаут синхронизации, ч", timer(kTimerSyncPeriod), {F::ServerAndTimers, F::TimeSync}},
      {"Корректировать часы, если разница больше, с", timer(kTimerCorrectAbove), {F::ServerAndTimers, F::TimeSync}},
      {"Корректировать часы, если разница меньше, с", timer(kTimerCorrectBelow), {F::ServerAndTimers, F::TimeSync}},
  };
}

bool sent(const Field& f, const std::optional<GsmGates>& gates) {
  // Without gates, every field is taken as sent.
  if (!gates) return true;
  // Every listed feature must be offered; for example, "Максимум TCP-клиентов" needs both
  // ServerAndTimers and TimeSync. A field with no needs is always sent.
  for (GsmFeature need : f.needs)
    if (!gates->offers(need)) return false;
  return true;
}

std::string hexWord(std::uint32_t word) {
  char buf[16];
  // Eight upper-case hex digits, the same form the settings file uses.
  std::snprintf(buf, sizeof buf, "%08X", word);
  return buf;
}

std::string trimmedCaption(const char* caption) {
  std::string s = caption;
  const auto b = s.find_first_not_of(' ');
  // Only leading blanks are removed; a caption of blanks alone gives an empty group name.
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The selection grid of one profile, cell by cell as the engineer ticked it; bits no cell
// shows (nor the profile's own switches) as whole words.
void selectionChanges(std::vector<GsmChange>& out, const ProfileRecord& before, const ProfileRecord& after,
                      int profile) {
  // Produces captions such as "Профиль 1, group / row, column title".
  const std::string prefix = "Профиль " + std::to_string(profile) + ", ";
  std::array<std::uint32_t, 8> shown{};
  // The own-switch bits are seeded as shown, so their changes, already reported by ChangeList as
  // switches, are not repeated as word changes.
  shown[0] = kBitProfileEnabled | (profile == 0 ? kModuleWideBits : 0);
  std::string group;
  for (const SelectionRow& row : SelectionTable()) {
    // A row with an empty caption ends the table.
    if (row.caption[0] == '\0') break;
    // A header row names the group for the rows after it and has no cells of its own.
    if (row.header) {
      group = trimmedCaption(row.caption);
      continue;
    }
    for (int column = 1; column < kSelectionColumns; ++column) {
      // Cells that are missing or always sent are neither listed nor marked as shown, so changes
      // to their bits appear in the whole-word lines.
      if (!HasCell(row, column) || AlwaysSent(row, column)) continue;
      // The mask is marked as shown even when the cell did not change, so the word check below
      // never reports that bit.
      shown[static_cast<std::size_t>(CellWord(row, column))] |= row.mask;
      const bool was = CellMarked(before, row, column), now = CellMarked(after, row, column);
      if (was == now) continue;
      out.push_back({prefix + group + " / " + row.caption + ", " + SelectionColumns()[static_cast<std::size_t>(column)].title,
                     was ? "да" : "нет", now ? "да" : "нет"});
    }
  }
  for (std::size_t w = 0; w < 8; ++w) {
    // Example: if only a bit that no cell covers flips in word 3, it survives the mask, and "слово
    // выборки 3" is listed with both whole words in hex.
    if (((before.words[w] ^ after.words[w]) & ~shown[w]) == 0) continue;
    out.push_back({prefix + "слово выборки " + std::to_string(w), hexWord(before.words[w]), hexWord(after.words[w])});
  }
}

}  // namespace

std::vector<GsmChange> ChangeList(const GsmSettings& before, const GsmSettings& after,
                                  const std::optional<GsmGates>& gates) {
  std::vector<GsmChange> out;
  // The restart timer's caption follows the ModemRestartTimer gate, or is taken as offered when no
  // gates are known.
  for (const Field& f : fields(!gates || gates->offers(GsmFeature::ModemRestartTimer))) {
    if (!sent(f, gates)) continue;
    const std::string was = f.shown(before), now = f.shown(after);
    if (was == now) continue;
    // A secret field is listed only as changed, with both values left empty.
    if (f.secret)
      out.push_back({f.caption, "", "", true});
    else
      out.push_back({f.caption, was, now});
  }
  // Profiles are compared whatever the gates offer.
  for (int p = 0; p < 4; ++p) {
    const auto i = static_cast<std::size_t>(p);
    const std::string profile = "Профиль " + std::to_string(p);
    const std::string wasTo = FieldText(before.recipients[i]), nowTo = FieldText(after.recipients[i]);
    if (wasTo != nowTo) out.push_back({profile + ", получатель", quotedText(wasTo), quotedText(nowTo)});
    const bool wasOn = (before.profiles[i].words[0] & kBitProfileEnabled) != 0;
    const bool nowOn = (after.profiles[i].words[0] & kBitProfileEnabled) != 0;
    if (wasOn != nowOn) out.push_back({profile + ", разрешение профиля", wasOn ? "да" : "нет", nowOn ? "да" : "нет"});
    selectionChanges(out, before.profiles[i], after.profiles[i], p);
  }
  return out;
}

std::string ChangeLine(const GsmChange& change) {
  if (change.secret) return change.caption + ": " + kChangedSecret;
  return change.caption + ": " + change.oldText + " -> " + change.newText;
}

std::string ChangeQuestion(const std::vector<GsmChange>& changes, const std::string& serial, std::size_t maxLines) {
  std::string text = "Запись изменит настройки GSM-модема счетчика " + serial + ":\n\n";
  // maxLines caps the lines. Example: 12 changes with maxLines 10 give ten lines and then "... и
  // еще 2".
  for (std::size_t i = 0; i < changes.size() && i < maxLines; ++i) text += ChangeLine(changes[i]) + "\n";
  if (changes.size() > maxLines) text += "... и еще " + std::to_string(changes.size() - maxLines) + "\n";
  return text + "\nЗаписать настройки?";
}

}  // namespace gsm
