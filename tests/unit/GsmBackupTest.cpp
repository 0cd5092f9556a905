// The GSM settings file (*.gsm) and the change list a write shows: saving and loading
// every field, files from elsewhere, bad files that must leave the page alone, failed
// saves that must leave the old file alone, and what the list names for each edit.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>

#include "GsmBackupFile.h"
#include "GsmChangeList.h"
#include "GsmPageRules.h"
#include "SelectionTable.h"
#include "TempDir.h"

using namespace gsm;

namespace {

// A record with a non-default value in every field the file keeps, and texts that test
// the file's quoting: blanks at the ends, a backslash, a quote, Cyrillic, a control byte.
GsmSettings unusualSettings() {
  // Builds the record that the round-trip and change-list tests start from. Later tests expect
  // values taken from it, such as the APN text, port 2525, radio code 9, UTC offset -5 and the
  // selection words, so changing a value here changes their expected lines.
  GsmSettings s;
  s.setText(GsmText::Apn, " m2m.beeline.ru ");
  s.setText(GsmText::ApnUser, "user\\1 \"x\"");
  s.setText(GsmText::SmtpHost, "smtp.пример.рф");
  s.setText(GsmText::SmtpUser, "учет");
  s.setText(GsmText::SenderName, "Счетчик; №5 = [ТП-12]");
  s.setText(GsmText::SenderAddress, "meter5@example.org");
  s.setText(GsmText::NtpHost, "ntp.example.org");
  // Writes the byte straight into the stored sender name after setText, so the control byte sits
  // in the field without passing through the text edit.
  s.senderName[3] = 0x07;  // a byte the module may hold: it must come back as it was
  s.smtpPort = 2525;
  s.smtpSecurity = 2;
  s.radioMode = 9;  // an item the list does not know: kept as the module holds it
  s.authMethod = 3;
  s.serverPort = 10001;
  s.timers = {61, 11, 0, 59, 12, 5, 50, 4};
  s.ntpPort = 1123;
  s.utcOffset = -5;
  for (int p = 0; p < 4; ++p) {
    const auto i = static_cast<std::size_t>(p);
    // Recipient p becomes "+7900123456" followed by p, so profile 2 holds "+79001234562", as the
    // recipient change case expects.
    s.setRecipient(p, "+7900123456" + std::to_string(p));
    // Each word is 0x01020304 times (w + 1), plus the profile number. For profile 0, word 7 is
    // 0x01020304 × 8 = 0x08101820, which is the old value the change case on that word expects.
    for (std::size_t w = 0; w < 8; ++w) s.profiles[i].words[w] = 0x01020304u * static_cast<std::uint32_t>(w + 1) + i;
    // Profiles 0 and 2 are switched on and 1 and 3 are off, which is why enabling profile 1 shows
    // as "нет -> да".
    SetProfileEnabled(s, p, p % 2 == 0);
  }
  s.setFlag(kBitModemCalls, true);
  s.setFlag(kBitIncomingSms, false);
  s.setFlag(kBitRouting, true);
  s.setFlag(kBitNtp, true);
  return s;
}

// Every field the file keeps (the passwords and the serial number are not in it).
void expectSameFileFields(const GsmSettings& a, const GsmSettings& b) {
  // Compares the raw stored fields, not only their text, so a changed byte such as the control
  // byte in the sender name is caught; the text goes into the failure message. The two password
  // texts are checked by the tests themselves.
  for (GsmText t : {GsmText::SmtpHost, GsmText::SmtpUser, GsmText::SenderName, GsmText::SenderAddress, GsmText::Apn,
                    GsmText::ApnUser, GsmText::NtpHost})
    EXPECT_EQ(a.field(t), b.field(t)) << a.text(t);
  EXPECT_EQ(a.recipients, b.recipients);
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(a.profiles[p].words, b.profiles[p].words) << "profile " << p;
  EXPECT_EQ(a.smtpPort, b.smtpPort);
  EXPECT_EQ(a.serverPort, b.serverPort);
  EXPECT_EQ(a.timers, b.timers);
  EXPECT_EQ(a.ntpPort, b.ntpPort);
  EXPECT_EQ(a.utcOffset, b.utcOffset);
  EXPECT_EQ(a.smtpSecurity, b.smtpSecurity);
  EXPECT_EQ(a.radioMode, b.radioMode);
  EXPECT_EQ(a.authMethod, b.authMethod);
}

// Replaces only the first occurrence. When the text is missing it records a failure and returns
// the text unchanged, so the checks after it still run.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from;
  else text.replace(at, from.size(), to);
  return text;
}

// The file's text with the first line of the key given another value.
std::string withValue(std::string text, const std::string& key, const std::string& value) {
  // Searches with a newline before the key and "=" after it, so it matches only a key at the start
  // of a line, never a longer key ending in the same letters. Only the first such line is changed.
  const auto at = text.find("\n" + key + "=");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no key " << key;
    return text;
  }
  // Skips the newline, the key and the "=", so the value starts right after "=".
  const auto start = at + key.size() + 2;
  // Replaces up to the line's CRLF, so this needs the CRLF text GsmFileText writes. With no CRLF
  // after the value, the count runs past the end and everything to the end is replaced.
  text.replace(start, text.find("\r\n", start) - start, value);
  return text;
}

// Drops every carriage return, turning CRLF line ends into LF.
std::string lf(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Turns a thrown std::exception into its message and a normal return into "no error", so tests can
// compare the exact text a user would see. Other exception types are not caught here.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Skips names that start with a dot, so "." and ".." drop out, but still counts names starting
// with ".gsm-service". A leftover hidden file of that kind would therefore raise the count.
int filesIn(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' || std::string(e->d_name).rfind(".gsm-service", 0) == 0) ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

// Saves with both passwords and a serial number set, then loads into a page with its own APN
// password and serial, to show that none of the three travel through the file.
TEST(GsmBackupFile, EveryFieldButThePasswordsComesBackAsSaved) {
  TempDir dir;
  GsmSettings saved = unusualSettings();
  saved.setText(GsmText::ApnPassword, "apn-secret-1");
  saved.setText(GsmText::SmtpPassword, "smtp-secret-2");
  saved.serialNumber = "1020304050";
  SaveGsmFile(saved, dir.file("b.gsm"));

  const std::string bytes = dir.read("b.gsm");
  // Both password values contain "secret", so neither may appear anywhere in the saved bytes.
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("smtp.\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4"), std::string::npos);  // cp1251 on disk

  // Only the APN password is typed here. After loading it must still be there and pending, while
  // the empty SMTP password stays empty and not pending.
  GsmSettings fresh;
  fresh.setText(GsmText::ApnPassword, "kept");
  fresh.serialNumber = "9999999999";
  const GsmSettings loaded = LoadGsmFile(fresh, dir.file("b.gsm"));
  expectSameFileFields(saved, loaded);
  // The passwords stay the page's own, still waiting to be sent, and so does the serial.
  EXPECT_EQ(loaded.text(GsmText::ApnPassword), "kept");
  EXPECT_TRUE(loaded.apnPasswordPending);
  EXPECT_EQ(loaded.text(GsmText::SmtpPassword), "");
  EXPECT_FALSE(loaded.smtpPasswordPending);
  EXPECT_EQ(loaded.serialNumber, "9999999999");
}

TEST(GsmBackupFile, AFileFromAnotherEditorLoadsTheSame) {
  TempDir dir;
  const GsmSettings saved = unusualSettings();
  // UTF-8 with a byte-order mark and LF line ends, names in another case, and a value
  // typed without quotes.
  std::string text = "\xEF\xBB\xBF" + lf(GsmFileText(saved));
  // A section name in another case must still match, here [smtp] for [SMTP].
  text = replaced(text, "[SMTP]", "[smtp]");
  // A key in mixed case, blanks around "=" and an unquoted value must still give the same address.
  text = replaced(text, "sender_address=\"meter5@example.org\"", "Sender_Address =  meter5@example.org");
  dir.write("other.gsm", text);
  expectSameFileFields(saved, LoadGsmFile(GsmSettings{}, dir.file("other.gsm")));
}

// Each case writes a broken file, or none, and loads it into a page that already holds an APN text
// and an unfinished read. It expects one exact message, with the page's settings and unfinished
// read left as they were.
TEST(GsmBackupFile, ABadFileIsAClearErrorAndThePageStaysAsItWas) {
  TempDir dir;
  const std::string good = GsmFileText(unusualSettings());
  const std::string path = dir.file("f.gsm");
  // Start shared by every message about a single bad value: the path, then the key, its section
  // and the rule it broke.
  const std::string head = "Файл настроек " + path + ": значение ";
  const struct {
    const char* name;
    std::string content;  // nullopt-like: "-" means no file at all
    std::string error;
  } cases[] = {
      {"missing file", "-", "Файл настроек " + path + " не найден"},
      {"empty file", "", "Файл настроек " + path + " пуст"},
      {"a module file", "[GSM]\r\nradio=0\r\ncsd=1\r\n[GPRS]\r\napn=internet\r\n",
       "Файл " + path + " не является файлом настроек GSM-модема (.gsm)"},
      {"plain text", "internet\r\n", "Файл " + path + " не является файлом настроек GSM-модема (.gsm)"},
      {"newer format", withValue(good, "format", "2"),
       "Файл " + path + " записан более новой версией программы (формат 2)"},
      {"port out of range", withValue(good, "port", "70000"), head + "port раздела [SMTP] вне диапазона 0..65535: 70000"},
      {"timer not a number", withValue(good, "retry", "6l"), head + "retry раздела [Timeouts] не является числом: '6l'"},
      {"negative timer", withValue(good, "sms", "-1"), head + "sms раздела [Timeouts] вне диапазона 0..65535: -1"},
      {"UTC out of range", withValue(good, "utc", "+200"), head + "utc раздела [NTP] вне диапазона -128..127: +200"},
      {"list byte out of range", withValue(good, "radio", "256"), head + "radio раздела [Modes] вне диапазона 0..255: 256"},
      {"flag", withValue(good, "routing", "yes"), head + "routing раздела [Modes] должно быть 0 или 1: 'yes'"},
      {"text too long", withValue(good, "apn", std::string(81, 'a')), head + "apn раздела [APN] длиннее 80 символов"},
      {"text outside cp1251", withValue(good, "sender_address", "méter"),
       head + "sender_address раздела [SMTP] содержит недопустимые символы"},
      {"bad escape", withValue(good, "server", "\"C:\\temp\\x\\q\""),
       head + "server раздела [SMTP] содержит \\ без \\\\ или \\xNN после него"},
      {"short selection", withValue(good, "selection", "0102 0 0 0 0 0 0"), ""},
      {"missing key", replaced(good, "no_exchange=11\r\n", ""),
       "Файл настроек " + path + ": нет значения no_exchange в разделе [Timeouts]"},
  };
  // The file is unlinked before each case, so a case never sees the previous case's file and
  // "missing file" really has none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    if (c.content != "-") dir.write("f.gsm", c.content);
    GsmPageModel model;
    model.settings.setText(GsmText::Apn, "before");
    model.unfinishedRead = "Нет связи с электросчетчиком";
    // Taken through GsmFileText so that every field the file keeps is compared at once after the
    // failed load.
    const std::string before = GsmFileText(model.settings);
    const std::string error = errorOf([&] { LoadGsmFileInto(model, path); });
    // The short selection's message is checked only by how it starts.
    if (c.error.empty())
      EXPECT_EQ(error.rfind(head + "selection раздела [Recipient0] должно состоять из 8", 0), 0u) << error;
    else
      EXPECT_EQ(error, c.error);
    EXPECT_EQ(GsmFileText(model.settings), before);
    // The unfinished read stays flagged, so a failed load cannot make a half-read page look
    // complete.
    EXPECT_TRUE(model.unfinishedRead);
  }
}

TEST(GsmBackupFile, ALoadedFileReplacesAHalfReadPage) {
  TempDir dir;
  SaveGsmFile(unusualSettings(), dir.file("a.gsm"));
  GsmPageModel model;
  model.unfinishedRead = "Нет связи с электросчетчиком";
  LoadGsmFileInto(model, dir.file("a.gsm"));
  // A successful load clears the unfinished read and puts the file's fields on the page.
  EXPECT_FALSE(model.unfinishedRead);
  expectSameFileFields(model.settings, unusualSettings());
}

// Two ways a save can fail, a write cut short and a folder that does not exist. Each must give
// "Ошибка записи файла" and the path.
TEST(GsmBackupFile, AFailedSaveLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("old.gsm");
  dir.write("old.gsm", "the old backup");
  // A disk that fills up halfway: the file size limit stops the write after 64 bytes.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
  // process. The old limit is kept so it can be restored.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process can raise it back afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit is put back right after the save and before any check, so later tests are not held
  // to 64 bytes.
  const std::string error = errorOf([&] { SaveGsmFile(unusualSettings(), path); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error.rfind("Ошибка записи файла " + path, 0), 0u) << error;
  EXPECT_EQ(dir.read("old.gsm"), "the old backup");
  // Only old.gsm may remain.
  EXPECT_EQ(filesIn(dir.path()), 1);  // no temporary file left behind

  // A folder that is not there.
  const std::string nowhere = dir.file("no/such/folder/b.gsm");
  EXPECT_EQ(errorOf([&] { SaveGsmFile(GsmSettings{}, nowhere); }).rfind("Ошибка записи файла " + nowhere, 0), 0u);
}

// A ".gsm" ending is added only when the file name itself has none.
TEST(GsmBackupFile, NamesWithoutAnExtensionGetGsm) {
  EXPECT_EQ(GsmFilePath("backup_5"), "backup_5.gsm");
  EXPECT_EQ(GsmFilePath("backup_5.gsm"), "backup_5.gsm");
  // The dot in the folder name does not count as an extension.
  EXPECT_EQ(GsmFilePath("site.v2/backup"), "site.v2/backup.gsm");
  // Another extension is kept, with no ".gsm" added.
  EXPECT_EQ(GsmFilePath("old.txt"), "old.txt");
}

// The check passes only when the last finished read came from the same connection string and no
// read is left unfinished.
TEST(GsmBackupFile, AMacroSavesOnlyWhatAReadOfTheSelectedConnectionBrought) {
  const std::string noRead = "Настройки GSM-модема этого счетчика не прочитаны: выполните Read перед SaveGsm";
  GsmPageModel model;
  EXPECT_EQ(errorOf([&] { RequireSettingsOfConnection(model, "RS485[1](3)"); }), noRead);
  model.lastRead = GsmMeterSnapshot{model.settings, "RS485[1](3)", "1020304050"};
  EXPECT_EQ(errorOf([&] { RequireSettingsOfConnection(model, "RS485[1](3)"); }), "no error");
  // A read from a different connection counts as no read.
  EXPECT_EQ(errorOf([&] { RequireSettingsOfConnection(model, "RS485[2](3)"); }), noRead);
  // An unfinished read outweighs a matching snapshot and gives its own message, carrying the
  // read's error text.
  model.unfinishedRead = "Нет связи с электросчетчиком";
  EXPECT_EQ(errorOf([&] { RequireSettingsOfConnection(model, "RS485[1](3)"); }),
            "Чтение не завершено: Нет связи с электросчетчиком");
}

// ---- the change list ----

namespace {

// edit is applied to a copy of the read record; lines holds the expected ChangeLine texts in
// order.
struct ChangeCase {
  const char* name;
  std::function<void(GsmSettings&)> edit;
  std::vector<std::string> lines;
};

std::vector<std::string> linesOf(const std::vector<GsmChange>& changes) {
  std::vector<std::string> lines;
  for (const auto& c : changes) lines.push_back(ChangeLine(c));
  return lines;
}

// Throws runtime_error carrying the caption when no row matches, so a renamed row fails the test.
const SelectionRow& rowNamed(const char* caption) {
  for (const SelectionRow& row : SelectionTable())
    if (std::string(row.caption) == caption) return row;
  throw std::runtime_error(caption);
}

}  // namespace

TEST(GsmChangeList, NamesExactlyTheFieldsThatChanged) {
  GsmSettings read = unusualSettings();
  read.setText(GsmText::ApnPassword, "old-secret");
  // Radio code 9 is shown as "код 9" and UTC keeps its sign. Flipping the top bit of word 7 turns
  // 08101820 into 88101820. The selection-cell case takes its expected direction from CellMarked
  // on the read record, so it holds whatever bit that cell has.
  const ChangeCase cases[] = {
      {"nothing", [](GsmSettings&) {}, {}},
      {"APN", [](GsmSettings& s) { s.setText(GsmText::Apn, "internet"); },
       {"Точка доступа: \" m2m.beeline.ru \" -> \"internet\""}},
      {"a password", [](GsmSettings& s) { s.setText(GsmText::ApnPassword, "new-secret"); },
       {"Пароль точки доступа: (изменён)"}},
      {"SMTP password typed", [](GsmSettings& s) { s.setText(GsmText::SmtpPassword, "x"); }, {"Пароль SMTP: (изменён)"}},
      {"authentication", [](GsmSettings& s) { s.authMethod = 4; }, {"Метод проверки пароля: CHAP -> PAP/CHAP"}},
      {"radio byte unknown to the list", [](GsmSettings& s) { s.radioMode = 3; },
       {"Технология радиодоступа: код 9 -> 4G"}},
      {"two fields", [](GsmSettings& s) { s.smtpPort = 25; s.timers[kTimerRetry] = 300; },
       {"Порт SMTP: 2525 -> 25", "Таймаут повтора по ошибке, c: 61 -> 300"}},
      {"flag", [](GsmSettings& s) { s.setFlag(kBitRouting, false); },
       {"Маршрутизация на основной интерфейс: да -> нет"}},
      {"UTC", [](GsmSettings& s) { s.utcOffset = 3; }, {"UTC: -5 -> +3"}},
      {"recipient", [](GsmSettings& s) { s.setRecipient(2, ""); }, {"Профиль 2, получатель: \"+79001234562\" -> \"\""}},
      {"profile switch", [](GsmSettings& s) { SetProfileEnabled(s, 1, true); }, {"Профиль 1, разрешение профиля: нет -> да"}},
      {"selection cell", [](GsmSettings& s) { ToggleCell(s.profiles[3], rowNamed("Частота"), 4); },
       {std::string("Профиль 3, Мгновенные значения / Частота, Час: ") +
        (CellMarked(read.profiles[3], rowNamed("Частота"), 4) ? "да -> нет" : "нет -> да")}},
      {"a bit no cell shows", [](GsmSettings& s) { s.profiles[0].words[7] ^= 0x80000000u; },
       {"Профиль 0, слово выборки 7: 08101820 -> 88101820"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so the cases cannot affect each other.
    GsmSettings now = read;
    c.edit(now);
    const auto changes = ChangeList(read, now);
    EXPECT_EQ(linesOf(changes), c.lines);
    // No line may show a password, old or new; the read record's APN password contains "secret".
    for (const auto& change : changes) {
      EXPECT_EQ(ChangeLine(change).find("secret"), std::string::npos);
    }
  }
}

// With these gates the radio and NTP edits drop out although both fields changed, leaving only the
// APN line.
TEST(GsmChangeList, LeavesOutWhatTheFirmwareDoesNotTake) {
  const GsmSettings read = unusualSettings();
  GsmSettings now = read;
  now.radioMode = 1;
  now.setText(GsmText::NtpHost, "pool.ntp.org");
  now.setText(GsmText::Apn, "internet");
  // Firmware 3.50: no radio technology, no time synchronisation.
  EXPECT_EQ(linesOf(ChangeList(read, now, GsmGates(1, 350))),
            (std::vector<std::string>{"Точка доступа: \" m2m.beeline.ru \" -> \"internet\""}));
  // The restart timer's meaning follows the firmware.
  now = read;
  // The restart timer is 0 in unusualSettings; under GsmGates(1, 355) it is named as the server
  // restart timeout.
  now.timers[kTimerRestart] = 600;
  EXPECT_EQ(linesOf(ChangeList(read, now, GsmGates(1, 355))),
            (std::vector<std::string>{"Таймаут рестарта сервера, с: 0 -> 600"}));
}

TEST(GsmChangeList, TheQuestionListsTheLinesAndCutsALongList) {
  std::vector<GsmChange> changes;
  for (int i = 0; i < 30; ++i) changes.push_back({"Поле " + std::to_string(i), "1", "2"});
  const std::string q = ChangeQuestion(changes, "1020304050", 25);
  EXPECT_EQ(q.rfind("Запись изменит настройки GSM-модема счетчика 1020304050:\n\nПоле 0: 1 -> 2\n", 0), 0u);
  EXPECT_NE(q.find("Поле 24: 1 -> 2\n... и еще 5\n\nЗаписать настройки?"), std::string::npos);
  EXPECT_EQ(q.find("Поле 25"), std::string::npos);
}
