// INI files (zpr417.cfg, modems.cfg, .mod files) with whatever bytes a user's editor left in
// them: a UTF-8 byte order mark, CR LF and LF mixed, cp1251 or UTF-8 text, NULs, lines
// without "=". Every key the file lists reads back; a key written reads back as written,
// and every other key keeps its value; numbers written as numbers read back.
//
// Input: the file's bytes, optionally followed by "\0\0\0" and "section\0key\0value" for
// the key to write (without it the file's first keys are rewritten).
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Cp1251.h"
#include "FuzzSupport.h"
#include "IniFile.h"

namespace {

constexpr std::size_t kMaxKeysCompared = 32;
const std::string kSentinel = "\n";  // no value read from a file holds a line break

bool trimmed(const std::string& s) {
  const auto* ws = " \t\r\n";
  return s.empty() || (s.find_first_of(ws) != 0 && s.find_last_of(ws) != s.size() - 1);
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What a program can hand to writeString and expect back: UTF-8 texts, names that a
// reader can tell from the rest of the line, values without line breaks or blanks at the ends.
bool writable(const std::string& section, const std::string& key, const std::string& value) {
  if (!isValidUtf8(section) || !isValidUtf8(key) || !isValidUtf8(value)) return false;
  if (section.empty() || !trimmed(section) || section.find_first_of("]\n") != std::string::npos) return false;
  if (key.empty() || !trimmed(key) || key.find_first_of("=\n") != std::string::npos || key[0] == ';' ||
      key[0] == '[')
    return false;
  return trimmed(value) && value.find('\n') == std::string::npos;
}

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

// The first keys of every section as a reader sees them (names compared without case).
Snapshot snapshot(const TIniFile& ini) {
  Snapshot s;
  for (const auto& section : ini.sectionNames()) {
    for (const auto& key : ini.sectionKeys(section)) {
      if (s.size() >= kMaxKeysCompared) return s;
      const std::string value = ini.readString(section, key, kSentinel);
      FUZZ_CHECK(value != kSentinel, "listed key does not read: [" + fuzz::Shown(section) + "] " + fuzz::Shown(key));
      s.emplace(std::make_pair(lower(section), lower(key)), value);
    }
  }
  return s;
}

void checkOthersKept(const Snapshot& before, const TIniFile& ini, const std::string& section, const std::string& key,
                     const std::string& file) {
  for (const auto& [names, value] : before) {
    if (names.first == lower(section) && names.second == lower(key)) continue;
    const std::string now = ini.readString(names.first, names.second, kSentinel);
    FUZZ_CHECK(now == value, "writing [" + fuzz::Shown(section) + "] " + fuzz::Shown(key) + " changed [" +
                                 fuzz::Shown(names.first) + "] " + fuzz::Shown(names.second) + " from " +
                                 fuzz::Shown(value) + " to " + fuzz::Shown(now) + "\n  file " + fuzz::Shown(file) +
                                 "\n  now  " + fuzz::Shown(fuzz::ReadFileBytes(ini.path())));
  }
}

void checkWrite(const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
  if (!writable(section, key, value)) return;
  const std::string path = fuzz::WriteTempFile("file.ini", file);
  TIniFile ini(path);
  const Snapshot before = snapshot(ini);
  ini.writeString(section, key, value);
  const std::string back = ini.readString(section, key, kSentinel);
  FUZZ_CHECK(back == value, "[" + fuzz::Shown(section) + "] " + fuzz::Shown(key) + " written as " + fuzz::Shown(value) +
                                " reads back as " + fuzz::Shown(back) + "\n  file " + fuzz::Shown(file) +
                                "\n  now  " + fuzz::Shown(fuzz::ReadFileBytes(path)));
  checkOthersKept(before, ini, section, key, file);
}

// Several writes in one edit reach the file together; each reads back, the last write of
// a key winning.
void checkEdit(const std::string& file, const std::vector<std::pair<std::string, std::string>>& keys,
               const std::string& section, long long number) {
  const std::string path = fuzz::WriteTempFile("edit.ini", file);
  TIniEdit edit(path);
  std::map<std::string, std::string> expected;
  for (const auto& [key, value] : keys) {
    if (!writable(section, key, value)) continue;
    edit.writeString(section, key, value);
    expected[lower(key)] = value;
  }
  edit.writeInteger(section, "fuzz_number", number);
  edit.commit();
  const TIniFile ini(path);
  for (const auto& [key, value] : expected) {
    if (key == "fuzz_number") continue;
    FUZZ_CHECK(ini.readString(section, key, kSentinel) == value,
               "edit of [" + fuzz::Shown(section) + "] " + fuzz::Shown(key) + " lost: " +
                   fuzz::Shown(fuzz::ReadFileBytes(path)));
  }
  FUZZ_CHECK(ini.readInteger(section, "fuzz_number", number ^ 1) == number,
             "number " + std::to_string(number) + " does not read back from " + fuzz::Shown(fuzz::ReadFileBytes(path)));
}

void checkInteger(const std::string& text) {
  long long v = 0;
  if (!parseIniInteger(text, v)) return;
  long long again = v ^ 1;
  FUZZ_CHECK(parseIniInteger(std::to_string(v), again) && again == v,
             fuzz::Shown(text) + " reads as " + std::to_string(v) + ", which does not read back");
}

std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto nul = text.find('\0', start);
    parts.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) return parts;
    start = nul + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto marker = input.rfind(std::string(3, '\0'));
  const std::string file = marker == std::string::npos ? input : input.substr(0, marker);

  const TIniFile ini(fuzz::WriteTempFile("read.ini", file));
  std::vector<std::pair<std::string, std::string>> firstKeys;
  for (const auto& [names, value] : snapshot(ini)) {
    checkInteger(value);
    if (firstKeys.size() < 4) firstKeys.emplace_back(names.second, value + "1");
  }
  if (marker != std::string::npos) {
    const auto parts = splitAtNul(input.substr(marker + 3));
    const std::string section = parts.size() > 0 ? parts[0] : "fuzz";
    const std::string key = parts.size() > 1 ? parts[1] : "key";
    const std::string value = parts.size() > 2 ? parts[2] : "";
    checkWrite(file, section, key, value);
    checkInteger(value);
    firstKeys.emplace_back(key, value);
  } else {
    const auto sections = ini.sectionNames();
    const std::string section = sections.empty() ? "fuzz" : sections.front();
    for (const auto& [key, value] : firstKeys) checkWrite(file, section, key, value);
    checkWrite(file, "fuzz", "key", "Значение №1");
  }
  const auto sections = ini.sectionNames();
  checkEdit(file, firstKeys, sections.empty() ? "fuzz" : sections.back(),
            static_cast<long long>(size) * (size % 2 ? -7919 : 104729));
  return 0;
}
