#include "SettingsNumber.h"

#include <stdexcept>

#include "IniFile.h"

namespace {

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Decimal with an optional sign, or hex with "0x" or "$", as the settings file has
// always been read; false for anything else, also for a number too long for 64 bits.
bool parseWhole(const std::string& text, long long& value) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  unsigned base = 10;
  if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) base = 16, pos += 2;
  else if (pos < text.size() && text[pos] == '$') base = 16, pos += 1;
  if (pos >= text.size()) return false;
  unsigned long long v = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    if (v > (0x7FFFFFFFFFFFFFFFull - digit) / base) return false;
    v = v * base + digit;
  }
  value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

}  // namespace

std::string SettingsNumberError(const TIniFile& ini, const std::string& section, const std::string& key,
                                const std::string& value, long long min, long long max) {
  return "Неверное значение параметра \"" + key + "\" в разделе [" + section + "] файла " + fileName(ini.path()) +
         ": " + value + " (допустимо " + std::to_string(min) + ".." + std::to_string(max) + ")";
}

long long ReadCheckedNumber(const TIniFile& ini, const std::string& section, const std::string& key, long long def,
                            long long min, long long max) {
  const std::string text = ini.readString(section, key, "");
  if (text.empty()) return def;
  long long value = 0;
  if (!parseWhole(text, value) || value < min || value > max)
    throw std::runtime_error(SettingsNumberError(ini, section, key, text, min, max));
  return value;
}
