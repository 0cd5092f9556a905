/*
 * Loads the sections of modems.cfg into TModemType maps with lower-cased keys, so Value finds a
 * key whatever case the file or the caller uses; the side overload only adds a suffix.
 * SplitSpeedSlave walks the text with one index shared by the quoted-element reader and a
 * blank-skipping lambda, and OfferedSpeeds maps its five elements onto the meter-side speeds.
 */
#include "ModemTypes.h"

#include <algorithm>
#include <cctype>

#include "IniFile.h"
#include "TextFile.h"

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Every byte up to and including the space separates, so tabs and line ends split elements too.
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// From the opening quote at i to past the closing one.
std::string quotedElement(const std::string& text, std::size_t& i) {
  std::string element;
  for (++i; i < text.size(); ++i) {
    if (text[i] != '"') {
      element += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      // A doubled quote gives one quote and uses up both characters: "a""b" yields a"b; an
      // unclosed quote takes the rest of the text.
      element += '"';
      ++i;
    } else {
      ++i;
      break;
    }
  }
  return element;
}

}  // namespace

std::string TModemType::Value(const std::string& key) const {
  const auto it = values.find(lower(key));
  return it == values.end() ? std::string() : it->second;
}

std::string TModemType::Value(const std::string& key, TModemSide side) const {
  return Value(key + (side == TModemSide::Computer ? "_master" : "_slave"));
}

bool TModemType::IsGsm() const { return lower(Value("type")) == "gsm"; }

std::vector<TModemType> LoadModemTypes(const std::string& path) {
  std::vector<TModemType> types;
  if (!textFileExists(path)) return types;
  const TIniFile ini(path);
  for (const auto& name : ini.sectionNames()) {
    TModemType type{name, {}};
    for (const auto& key : ini.sectionKeys(name))
      type.values.emplace(lower(key), ini.readString(name, key, ""));
    types.push_back(std::move(type));
  }
  return types;
}

std::vector<std::string> SplitSpeedSlave(const std::string& text) {
  std::vector<std::string> elements;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && blankOrControl(text[i])) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    if (text[i] == '"') {
      elements.push_back(quotedElement(text, i));
    } else {
      const std::size_t start = i;
      while (i < text.size() && !blankOrControl(text[i]) && text[i] != ';') ++i;
      elements.push_back(text.substr(start, i - start));
    }
    skipBlanks();
    // The blank skip above reaches a ';' after blanks, so "a ;b" gives a and b; without any ';',
    // "a b" also gives two elements.
    if (i < text.size() && text[i] == ';') {
      ++i;
      skipBlanks();
      // "a;" ends with an empty element.
      if (i == text.size()) elements.emplace_back();
    }
  }
  return elements;
}

std::vector<std::string> OfferedSpeeds(const std::vector<std::string>& speedSlave) {
  std::vector<std::string> speeds;
  // The index decides the speed, so a list of another length offers nothing; "A;;B;;C" offers
  // 1200, 4800 and 19200.
  if (speedSlave.size() != kMeterSideSpeedCount) return speeds;
  for (std::size_t i = 0; i < kMeterSideSpeedCount; ++i)
    if (!speedSlave[i].empty()) speeds.emplace_back(kMeterSideSpeeds[i]);
  return speeds;
}
