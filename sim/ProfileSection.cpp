/*
 * Holds one section's keys lower-cased, hands values out as text, range-checked integers or flags,
 * and records each key that was read so checkAllRead can reject one never read. readProfileSection
 * fills it from the ini file with remarks stripped; checkAllRead must come after all reads, or
 * read keys still count as unread.
 */
#include "ProfileSection.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "IniFile.h"

namespace sim {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

// A ';' starts a remark only at the start or after a blank or tab: "a;b" stays whole, "2   ; GSM"
// becomes "2", ";x" becomes empty.
std::string withoutRemark(const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i)
    if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
      return trimmedRight(value.substr(0, i));
  return value;
}

void TProfileSection::set(const std::string& key, const std::string& value) { values_[lower(key)] = value; }

// Lookups do not lower the key, so only a lower-case key finds a value.
bool TProfileSection::has(const std::string& key) const { return values_.count(key) != 0; }

std::string TProfileSection::text(const std::string& key, const std::string& def) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  // Only a key that was present counts as read; returning the default records nothing.
  read_.insert(key);
  return it->second;
}

long long TProfileSection::integer(const std::string& key, long long def, long long min, long long max) const {
  if (!has(key)) return def;
  const std::string value = text(key, "");
  long long number = 0;
  // The key still counts as read; with min 0 and max 255 a value "300" throws naming the source,
  // key and range.
  if (!parseIniInteger(value, number) || number < min || number > max)
    throw std::invalid_argument(where_ + " " + key + ": expected a number from " + std::to_string(min) + " to " +
                                std::to_string(max) + ", got \"" + value + "\"");
  return number;
}

bool TProfileSection::flag(const std::string& key, bool def) const {
  if (!has(key)) return def;
  // Lower-cased first, so "Yes" and "ON" are accepted; anything else throws.
  const std::string value = lower(text(key, ""));
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  throw std::invalid_argument(where_ + " " + key + ": expected 1 or 0, got \"" + value + "\"");
}

void TProfileSection::checkAllRead() const {
  // Map order, so the unread key named is the first alphabetically.
  for (const auto& [key, value] : values_)
    if (!read_.count(key)) throw std::invalid_argument(where_ + ": unknown key \"" + key + "\"");
}

std::set<std::string> TProfileSection::keys() const {
  std::set<std::string> all;
  for (const auto& [key, value] : values_) all.insert(key);
  return all;
}

TProfileSection readProfileSection(const TIniFile& ini, const std::string& section) {
  TProfileSection keys("[" + section + "]");
  for (const std::string& key : ini.sectionKeys(section)) keys.set(key, withoutRemark(ini.readString(section, key, "")));
  return keys;
}

}  // namespace sim
