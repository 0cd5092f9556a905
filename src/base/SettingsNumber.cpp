/*
 * Reads numeric settings through TIniFile and turns bad values into exceptions whose text comes
 * from SettingsNumberError, naming only the last path part of the file.
 */
#include "SettingsNumber.h"

#include <stdexcept>

#include "IniFile.h"

namespace {

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
  // A missing key and a key written as "key=" both return def without the range check.
  if (text.empty()) return def;
  long long value = 0;
  // The message quotes the text as written, such as "abc" or "0x10", not the parsed number.
  if (!parseIniInteger(text, value) || value < min || value > max)
    throw std::runtime_error(SettingsNumberError(ini, section, key, text, min, max));
  return value;
}
