/*
 * Saves and loads the GSM settings as INI text through one table of keys, each key holding a save
 * function that renders its value and a load function that parses and checks it. Saving walks
 * kSectionOrder and, for each section, writes that section's keys in table order under a
 * [GsmSettings] header carrying the format number. Loading first checks that the file exists, can
 * be opened and is not empty. It then reads all key=value pairs into a map keyed by lower-cased
 * names, checks the format, and applies every table key in order to a copy of the current
 * settings. A missing or bad value throws, and the copy is discarded.
 */
#include "GsmBackupFile.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "Cp1251.h"
#include "GsmEditRules.h"
#include "TextFile.h"

namespace gsm {

namespace {

// The header section holds format, and on save also serial. It has no entry in layout, so serial
// is written but never loaded back.
constexpr const char* kHeaderSection = "GsmSettings";

// Where a value came from, for the message that names it.
struct Place {
  // Holds a reference to the path, so a Place must not outlive the string it was built from; in
  // LoadGsmFile that is the caller's path.
  const std::string& path;
  const char* section;
  const char* key;
};

// Builds, for example, "Файл настроек x.gsm: значение port раздела [SMTP] вне диапазона 0..65535:
// 70000".
[[noreturn]] void badValue(const Place& at, const std::string& what) {
  throw std::runtime_error("Файл настроек " + at.path + ": значение " + at.key + " раздела [" + at.section + "] " +
                           what);
}

// ---- texts ----

// Texts stand in quotes, so that blanks at either end survive the INI file's trimming;
// a backslash and the control characters a module may hold are written as \\ and \xNN.
std::string quoted(const std::string& text) {
  // Example: the text a\b followed by a tab becomes "a\\b\x09". Bytes from 0x80 up pass through
  // unchanged, so UTF-8 letters stay as they are.
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // The escaped bytes are below 0x20 or exactly 0x7F, so two upper-case hex digits always fit.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Returns -1 for any character that is not a hex digit; the callers use that as their stop test.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A value typed without quotes is taken as it stands (an editor's "apn=internet").
std::string unquoted(const Place& at, const std::string& value) {
  // Only a value that both starts and ends with a quote is decoded. A single quote character has
  // size 1 and is returned as it stands.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string out;
  // The loop stops before the closing quote, so that quote is never taken as content.
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    // i + 2 < size puts the second backslash before the closing quote, and i + 4 < size does the
    // same for both hex digits. Example: "\x41" has size 6; at i = 1 the test 5 < 6 holds, 'A' is
    // added, and i moves to 4, after which the loop ends.
    if (i + 2 < value.size() && value[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 4 < value.size() && value[i + 1] == 'x' && hexDigit(value[i + 2]) >= 0 &&
               hexDigit(value[i + 3]) >= 0) {
      out += static_cast<char>(hexDigit(value[i + 2]) * 16 + hexDigit(value[i + 3]));
      i += 3;
    } else {
      // Any other backslash, including one directly before the closing quote, is an error rather
      // than a literal character.
      badValue(at, "содержит \\ без \\\\ или \\xNN после него");
    }
  }
  return out;
}

// The field of a text from the file; a text the field cannot hold whole is an error, not
// a text cut short.
TextField textField(const Place& at, const std::string& value) {
  // The cp1251 form is used only to check and measure the text; the field is built from the UTF-8
  // text. Length counts cp1251 bytes, so a Cyrillic letter counts as one character, and a \x00 in
  // the file is rejected as a NUL.
  const std::string text = unquoted(at, value);
  const auto bytes = utf8ToCp1251(text);
  if (!bytes || bytes->find('\0') != std::string::npos) badValue(at, "содержит недопустимые символы");
  if (bytes->size() > kTextMaxChars) badValue(at, "длиннее " + std::to_string(kTextMaxChars) + " символов");
  return *MakeTextField(text);
}

// ---- numbers ----

long long number(const Place& at, const std::string& value, long long low, long long high) {
  // Both bounds are inclusive. Example: "70000" with 0..65535 fails with the range message, and
  // "abc" fails as not a number.
  const auto n = ParseEditNumber(value);
  if (!n) badValue(at, "не является числом: '" + value + "'");
  if (*n < low || *n > high)
    badValue(at, "вне диапазона " + std::to_string(low) + ".." + std::to_string(high) + ": " + value);
  return *n;
}

bool flagValue(const Place& at, const std::string& value) {
  // Only exactly "0" or "1" is accepted; words such as "yes" or "true" are errors.
  if (value != "0" && value != "1") badValue(at, "должно быть 0 или 1: '" + value + "'");
  return value == "1";
}

// ---- the profile words ----

// Bits of word 0 that have keys of their own: the profile switch, and in profile 0 the
// module-wide flags. The selection keeps every other bit of the record.
std::uint32_t ownKeyBits(int profile) { return kBitProfileEnabled | (profile == 0 ? kModuleWideBits : 0); }

// Word 0 is written with its own-key bits masked out, so those bits appear only under their own
// keys; every other word is written whole. Each word is eight upper-case hex digits, and the words
// are separated by single spaces.
std::string selectionText(const ProfileRecord& record, int profile) {
  std::string out;
  for (std::size_t w = 0; w < record.words.size(); ++w) {
    const std::uint32_t word = w == 0 ? record.words[0] & ~ownKeyBits(profile) : record.words[w];
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", word);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Example: "1 2 3 4 5 6 7 8" gives eight words. "123456789 …" fails, because after eight digits
// the next character, '9', is neither the end nor a blank.
std::array<std::uint32_t, 8> selectionWords(const Place& at, const std::string& value) {
  std::array<std::uint32_t, 8> words{};
  std::size_t count = 0, pos = 0;
  while (pos < value.size()) {
    if (value[pos] == ' ' || value[pos] == '\t') {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    std::uint64_t word = 0;
    while (end < value.size() && hexDigit(value[end]) >= 0 && end - pos < 8) word = word * 16 + hexDigit(value[end++]);
    const bool separated = end == value.size() || value[end] == ' ' || value[end] == '\t';
    // count == 8 here means a ninth word was found, which is rejected like a malformed one.
    if (end == pos || !separated || count == words.size())
      badValue(at, "должно состоять из 8 шестнадцатеричных чисел до FFFFFFFF: '" + value + "'");
    words[count++] = static_cast<std::uint32_t>(word);
    pos = end;
  }
  // Fewer than eight words, including an empty value, is an error.
  if (count != words.size()) badValue(at, "должно состоять из 8 шестнадцатеричных чисел до FFFFFFFF: '" + value + "'");
  return words;
}

// ---- the layout ----

// One key of the file: what a save writes for it, and what a load does with its value.
struct Key {
  const char* section;
  const char* key;
  std::function<std::string(const GsmSettings&)> save;
  std::function<void(GsmSettings&, const Place&, const std::string&)> load;
};

// which selects the same text field for both directions: saving quotes it, and loading unescapes
// and checks it through textField.
Key text(const char* section, const char* key, GsmText which) {
  return {section, key, [which](const GsmSettings& s) { return quoted(s.text(which)); },
          [which](GsmSettings& s, const Place& at, const std::string& v) { s.field(which) = textField(at, v); }};
}

Key u16(const char* section, const char* key, std::uint16_t GsmSettings::*field) {
  return {section, key, [field](const GsmSettings& s) { return std::to_string(s.*field); },
          [field](GsmSettings& s, const Place& at, const std::string& v) {
            // number checks the range before the narrowing cast, so the cast never wraps.
            s.*field = static_cast<std::uint16_t>(number(at, v, 0, 65535));
          }};
}

// The module's byte of a list; a value the page's list has no item for is kept as the
// module holds it, as a read keeps it.
Key u8(const char* section, const char* key, std::uint8_t GsmSettings::*field) {
  return {section, key, [field](const GsmSettings& s) { return std::to_string(s.*field); },
          [field](GsmSettings& s, const Place& at, const std::string& v) {
            s.*field = static_cast<std::uint8_t>(number(at, v, 0, 255));
          }};
}

Key timer(const char* section, const char* key, int word) {
  const auto w = static_cast<std::size_t>(word);
  return {section, key, [w](const GsmSettings& s) { return std::to_string(s.timers[w]); },
          [w](GsmSettings& s, const Place& at, const std::string& v) {
            s.timers[w] = static_cast<std::uint16_t>(number(at, v, 0, 65535));
          }};
}

Key flag(const char* section, const char* key, std::uint32_t bit) {
  return {section, key, [bit](const GsmSettings& s) { return std::string(s.flag(bit) ? "1" : "0"); },
          [bit](GsmSettings& s, const Place& at, const std::string& v) { s.setFlag(bit, flagValue(at, v)); }};
}

// Indexed by profile number 0..3.
const char* const kRecipientSections[4] = {"Recipient0", "Recipient1", "Recipient2", "Recipient3"};

// The selection goes before the switches of its word, which a load lays over it.
void addProfileKeys(std::vector<Key>& keys, int p) {
  // p must be 0..3, both for this table and for the profile and recipient arrays.
  const char* section = kRecipientSections[p];
  const auto i = static_cast<std::size_t>(p);
  keys.push_back({section, "address", [i](const GsmSettings& s) { return quoted(FieldText(s.recipients[i])); },
                  [i](GsmSettings& s, const Place& at, const std::string& v) { s.recipients[i] = textField(at, v); }});
  keys.push_back({section, "selection", [i, p](const GsmSettings& s) { return selectionText(s.profiles[i], p); },
                  [i, p](GsmSettings& s, const Place& at, const std::string& v) {
                    // Loading a selection keeps the record's current own-key bits of word 0 and
                    // takes every other bit from the file. The enabled key, and for profile 0 the
                    // module-wide flag keys, then set those bits from their own values.
                    const std::uint32_t kept = s.profiles[i].words[0] & ownKeyBits(p);
                    s.profiles[i].words = selectionWords(at, v);
                    s.profiles[i].words[0] = (s.profiles[i].words[0] & ~ownKeyBits(p)) | kept;
                  }});
  keys.push_back({section, "enabled",
                  [i](const GsmSettings& s) { return std::string(s.profiles[i].words[0] & kBitProfileEnabled ? "1" : "0"); },
                  [i](GsmSettings& s, const Place& at, const std::string& v) {
                    auto& word0 = s.profiles[i].words[0];
                    // Only kBitProfileEnabled changes; the rest of word 0 keeps what the selection
                    // load left.
                    word0 = flagValue(at, v) ? word0 | kBitProfileEnabled : word0 & ~kBitProfileEnabled;
                  }});
}

const std::vector<Key>& layout() {
  // Built once on the first call, as a function-local static, and shared by every save and load
  // afterwards.
  static const std::vector<Key> keys = [] {
    std::vector<Key> k = {
        text("APN", "apn", GsmText::Apn),
        text("APN", "user", GsmText::ApnUser),
        u8("APN", "auth", &GsmSettings::authMethod),
        text("SMTP", "server", GsmText::SmtpHost),
        u16("SMTP", "port", &GsmSettings::smtpPort),
        u8("SMTP", "security", &GsmSettings::smtpSecurity),
        text("SMTP", "user", GsmText::SmtpUser),
        text("SMTP", "sender_name", GsmText::SenderName),
        text("SMTP", "sender_address", GsmText::SenderAddress),
        u8("Modes", "radio", &GsmSettings::radioMode),
        u16("Modes", "tcp_server_port", &GsmSettings::serverPort),
        timer("Modes", "max_clients", kTimerMaxClients),
        timer("Timeouts", "retry", kTimerRetry),
        timer("Timeouts", "no_exchange", kTimerNoExchange),
        timer("Timeouts", "restart", kTimerRestart),
        timer("Timeouts", "sms", kTimerSms),
        text("NTP", "server", GsmText::NtpHost),
        u16("NTP", "port", &GsmSettings::ntpPort),
        {"NTP", "utc", [](const GsmSettings& s) { return UtcText(s.utcOffset); },
         [](GsmSettings& s, const Place& at, const std::string& v) {
           // Accepted range is that of a signed byte, -128..127.
           s.utcOffset = static_cast<std::int8_t>(number(at, v, -128, 127));
         }},
        timer("NTP", "sync_period", kTimerSyncPeriod),
        timer("NTP", "correct_above", kTimerCorrectAbove),
        timer("NTP", "correct_below", kTimerCorrectBelow),
    };
    // The profile keys come after the general ones; their sections are written in kSectionOrder in
    // any case.
    for (int p = 0; p < 4; ++p) addProfileKeys(k, p);
    // The module-wide flags live in profile 0's word 0: after its selection.
    k.push_back(flag("Modes", "modem_calls", kBitModemCalls));
    k.push_back(flag("Modes", "incoming_sms", kBitIncomingSms));
    k.push_back(flag("Modes", "routing", kBitRouting));
    k.push_back(flag("NTP", "enabled", kBitNtp));
    return k;
  }();
  return keys;
}

// The order of the sections in a saved file.
const char* const kSectionOrder[] = {"APN",        "SMTP",       "Modes",      "Timeouts",  "NTP",
                                     "Recipient0", "Recipient1", "Recipient2", "Recipient3"};

// ---- reading the file ----

std::string trim(const std::string& s) {
  // Only blanks and tabs are trimmed.
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Section and key names compare without regard to case, as in every INI file of the
// program. The whole file is read once, so that all values come from one version of it.
using Values = std::map<std::string, std::string>;

// The newline joins section and key, since neither name can contain a line break. Example: section
// "APN" and key "Apn" give "apn\napn".
std::string valueKey(const std::string& section, const std::string& key) { return lower(section) + "\n" + lower(key); }

Values readValues(const std::string& path) {
  Values values;
  std::string section;
  for (const std::string& raw : readTextFileLines(path)) {
    const std::string line = trim(raw);
    // Only ';' starts a comment line.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const auto close = line.find(']');
      // A header without ']' sets the section to empty, so the keys under it match nothing in
      // layout and a required key is then reported as missing.
      section = close == std::string::npos ? "" : trim(line.substr(1, close - 1));
      continue;
    }
    const auto eq = line.find('=');
    // Lines without '=' are skipped; keys before any header fall under the empty section.
    if (eq == std::string::npos) continue;
    // emplace keeps the first value of a duplicated key and ignores later ones.
    values.emplace(valueKey(section, trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
  }
  return values;
}

void requireReadable(const std::string& path) {
  // The checks run in this order, so a missing file, one that cannot be opened and an empty one
  // each get their own message.
  if (!textFileExists(path)) throw std::runtime_error("Файл настроек " + path + " не найден");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Не удается прочитать файл настроек " + path);
  if (in.peek() == std::ifstream::traits_type::eof()) throw std::runtime_error("Файл настроек " + path + " пуст");
}

void requireGsmFile(const std::string& path, const Values& values) {
  // A file without format in [GsmSettings] is treated as not a settings file at all.
  const auto format = values.find(valueKey(kHeaderSection, "format"));
  if (format == values.end())
    throw std::runtime_error("Файл " + path + " не является файлом настроек GSM-модема (.gsm)");
  const auto n = ParseEditNumber(format->second);
  // A non-number or a format below 1 means damaged; above kGsmFileFormat, which is 1, means a
  // newer program. Example: format=2 gives the newer-version message.
  if (!n || *n < 1) throw std::runtime_error("Файл " + path + " поврежден: неизвестный формат '" + format->second + "'");
  if (*n > kGsmFileFormat)
    throw std::runtime_error("Файл " + path + " записан более новой версией программы (формат " + format->second + ")");
}

}  // namespace

std::string GsmFilePath(const std::string& name) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  // A dot must come after the last '/' and not right after it. Examples: "a/b" gives "a/b.gsm",
  // "a.b/c" gives "a.b/c.gsm", "x.gsm" is unchanged, and "dir/.cfg" gives "dir/.cfg.gsm". Only '/'
  // counts as a separator.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return hasExtension ? name : name + kGsmFileExtension;
}

std::string GsmFileText(const GsmSettings& settings) {
  // Every line of the text ends in CR LF, the first being this comment line.
  std::string out = "; Настройки модуля GSM-модема (gsm-service). Пароли в этом файле не хранятся.\r\n";
  out += "[" + std::string(kHeaderSection) + "]\r\nformat=" + std::to_string(kGsmFileFormat) + "\r\n";
  // Which meter the settings came from: for the person who finds the file later.
  if (!settings.serialNumber.empty()) out += "serial=" + quoted(settings.serialNumber) + "\r\n";
  for (const char* section : kSectionOrder) {
    out += "\r\n[" + std::string(section) + "]\r\n";
    // For each section the whole layout is scanned and its keys are written in layout order; every
    // layout section appears in kSectionOrder, so each key is written once.
    for (const Key& k : layout())
      if (std::string(k.section) == section) out += std::string(k.key) + "=" + k.save(settings) + "\r\n";
  }
  return out;
}

void SaveGsmFile(const GsmSettings& settings, const std::string& path) {
  writeTextFileAtomically(path, encodeFileText(GsmFileText(settings)));
}

GsmSettings LoadGsmFile(const GsmSettings& current, const std::string& path) {
  requireReadable(path);
  const Values values = readValues(path);
  requireGsmFile(path, values);
  // Starting from a copy keeps whatever has no key, such as the passwords and the serial number,
  // as it is in current.
  GsmSettings loaded = current;
  for (const Key& k : layout()) {
    const Place at{path, k.section, k.key};
    const auto value = values.find(valueKey(k.section, k.key));
    // Every layout key is required; keys in the file that are not in layout are ignored.
    if (value == values.end())
      throw std::runtime_error("Файл настроек " + path + ": нет значения " + k.key + " в разделе [" + k.section + "]");
    // Keys load in layout order, which the selection and switch keys rely on. The first bad value
    // throws, and loaded is dropped.
    k.load(loaded, at, value->second);
  }
  return loaded;
}

void LoadGsmFileInto(GsmPageModel& model, const std::string& path) {
  model.settings = LoadGsmFile(model.settings, path);
  // Reached only after LoadGsmFile succeeded; on a throw the assignment never happens, and the
  // model keeps its settings and its unfinished read.
  model.unfinishedRead.reset();
}

void RequireSettingsOfConnection(const GsmPageModel& model, const std::string& connection) {
  // Checked first, so an interrupted read is reported even when lastRead matches the connection.
  if (model.unfinishedRead) throw std::runtime_error(UnfinishedReadText(*model.unfinishedRead));
  // The connection must match the last Read's exactly, as a string.
  if (!model.lastRead || model.lastRead->connection != connection)
    throw std::runtime_error(
        "Настройки GSM-модема этого счетчика не прочитаны: выполните Read перед SaveGsm");
}

}  // namespace gsm
