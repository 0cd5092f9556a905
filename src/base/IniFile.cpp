/*
 * Reads and edits INI-style line files. Each TIniFile call loads the whole file anew through
 * readTextFileLines and scans it with the line classifiers below; a write changes the lines with
 * setKey and saves all of them back. TIniEdit loads the lines once, applies each setKey to that
 * copy and writes nothing until commit(). A key counts only under a matching header, and every
 * header, matching or not, sets the state for the lines after it.
 */
#include "IniFile.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Cp1251.h"
#include "TextFile.h"

namespace {

// Strips blanks, tabs, CR and LF at both ends; an all-blank string gives an empty one.
std::string trim(const std::string& s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Names are ASCII in every file the program knows; Cyrillic names compare exactly.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A trimmed line that starts with '[' and holds a ']' is a header, and text after the first ']' is
// ignored: "[Main] ; note" names Main, and "[]" gives an empty name.
bool sectionHeader(const std::string& line, std::string& name) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

bool keyLine(const std::string& line, std::string& key, std::string& value) {
  const std::string t = trim(line);
  // Lines starting with ';' or '[' (an unclosed header too) are never keys; the key ends at the
  // first '=', so "a=b=c" gives key a and value "b=c".
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  return true;
}

}  // namespace

bool parseIniInteger(const std::string& text, long long& value) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  std::size_t pos = 0;
  bool neg = false;
  // One sign is taken; "+" alone or "-$" leaves nothing to parse and fails at the check below.
  if (t[pos] == '-' || t[pos] == '+') neg = t[pos++] == '-';
  int base = 10;
  // Hex needs a prefix: "0x1F" and "$1F" both give 31, while "1F" fails on the F.
  if (t.compare(pos, 2, "0x") == 0 || t.compare(pos, 2, "0X") == 0) { base = 16; pos += 2; }
  else if (pos < t.size() && t[pos] == '$') { base = 16; pos += 1; }
  if (pos >= t.size()) return false;
  unsigned long long v = 0;
  for (; pos < t.size(); ++pos) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[pos])));
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    // Checked before it is computed: a long number must not wrap into a small one.
    if (v > (0x7FFFFFFFFFFFFFFFull - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
    v = v * base + d;
  }
  // The check above keeps v at or below 0x7FFFFFFFFFFFFFFF, so the cast and its negation both fit
  // in long long.
  value = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::vector<std::string> TIniFile::loadLines() const { return readTextFileLines(path_); }

std::string TIniFile::readString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  bool inSection = false;
  for (const auto& line : loadLines()) {
    std::string name, k, v;
    // A repeated header of the same section turns matching on again, so the first matching key
    // anywhere in the file wins.
    if (sectionHeader(line, name)) { inSection = sameName(name, section); continue; }
    if (inSection && keyLine(line, k, v) && sameName(k, key)) return v;
  }
  return def;
}

long long TIniFile::readInteger(const std::string& section, const std::string& key, long long def) const {
  long long v = 0;
  return parseIniInteger(readString(section, key, ""), v) ? v : def;
}

std::vector<std::string> TIniFile::sectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  for (const auto& line : loadLines()) {
    std::string name, k, v;
    if (sectionHeader(line, name)) { inSection = sameName(name, section); continue; }
    // Keys come from every occurrence of the section, in file order, duplicates included.
    if (inSection && keyLine(line, k, v)) keys.push_back(k);
  }
  return keys;
}

std::vector<std::string> TIniFile::sectionNames() const {
  std::vector<std::string> names;
  for (const auto& line : loadLines()) {
    std::string name;
    if (!sectionHeader(line, name) || name.empty()) continue;
    bool known = false;
    for (const auto& n : names) known = known || sameName(n, name);
    if (!known) names.push_back(name);
  }
  return names;
}

namespace {

// Replaces the key's value or adds the key at the end of its section (the section at the
// end of the file when it is new); every other line stays as it was.
void setKey(std::vector<std::string>& lines, const std::string& section, const std::string& key,
            const std::string& value) {
  const std::string entry = key + "=" + value;
  bool inSection = false;
  std::ptrdiff_t sectionEnd = -1;  // index after the last non-blank line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (sectionHeader(lines[i], name)) {
      // Only the first occurrence of the section is edited; the scan stops at the next header
      // after it.
      if (inSection) break;
      inSection = sameName(name, section);
      if (inSection) sectionEnd = static_cast<std::ptrdiff_t>(i + 1);
      continue;
    }
    if (!inSection) continue;
    if (keyLine(lines[i], k, v) && sameName(k, key)) {
      lines[i] = entry;
      return;
    }
    // Blank lines leave sectionEnd where it is, so a new key goes before the blank gap: adding y=2
    // to "[A]","x=1","","[B]" gives "[A]","x=1","y=2","","[B]". Comment lines do move it.
    if (!trim(lines[i]).empty()) sectionEnd = static_cast<std::ptrdiff_t>(i + 1);
  }
  if (sectionEnd >= 0) {
    lines.insert(lines.begin() + sectionEnd, entry);
  } else {
    // A blank line separates the new section from earlier text unless the file is empty or already
    // ends blank.
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
}

}  // namespace

void TIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  auto lines = loadLines();
  setKey(lines, section, key, value);
  writeTextFileLines(path_, lines);
}

void TIniFile::writeInteger(const std::string& section, const std::string& key, long long value) {
  writeString(section, key, std::to_string(value));
}

// The lines are read only here, so commit writes this copy over whatever the file holds by then.
TIniEdit::TIniEdit(std::string path) : path_(std::move(path)), lines_(readTextFileLines(path_)) {}

void TIniEdit::writeString(const std::string& section, const std::string& key, const std::string& value) {
  setKey(lines_, section, key, value);
}

void TIniEdit::writeInteger(const std::string& section, const std::string& key, long long value) {
  writeString(section, key, std::to_string(value));
}

void TIniEdit::commit(unsigned newFileMode) {
  std::string text;
  // The lines are joined and encoded as in writeTextFileLines, but the caller's mode applies to a
  // new file.
  for (const auto& l : lines_) text += l + "\r\n";
  writeTextFileAtomically(path_, encodeFileText(text), newFileMode);
}
