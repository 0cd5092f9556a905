/*
 * Loads, sorts and saves the connection list and the serial-number lists as trimmed lines, and
 * names the program-folder files of the serial lists. Both loaders drop blank lines and trim the
 * others. Only the connection list falls back to kDefaultConnection, and it is sorted by comparing
 * code points with letters folded to lower case.
 */
#include "ConnectionStore.h"

#include <algorithm>

#include "ProgramFolder.h"
#include "TextFile.h"

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // A line of nothing but whitespace becomes empty, which the loaders use to drop it.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Code points of a UTF-8 text with ASCII and Cyrillic letters folded to lower case.
std::u32string foldedCodePoints(const std::string& s) {
  std::u32string out;
  // A multibyte sequence is decoded only when all of its bytes are present; otherwise the lead
  // byte stands as its own code point, so a cut-off sequence at the end reads nothing past the
  // text.
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0xF0 && i + 3 < s.size()) { cp = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu); len = 4; }
    else if (b >= 0xE0 && i + 2 < s.size()) { cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu); len = 3; }
    else if (b >= 0xC0 && i + 1 < s.size()) { cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu); len = 2; }
    // ASCII A–Z and Cyrillic capitals U+0410–U+042F move up by 32; U+0400–U+040F move up by 80, so
    // U+0401 becomes U+0451.
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if (cp >= 0x0410 && cp <= 0x042F) cp += 32;
    else if (cp >= 0x0400 && cp <= 0x040F) cp += 80;
    out += cp;
    i += len;
  }
  return out;
}

}  // namespace

void SortConnectionList(std::vector<std::string>& lines) {
  // Stable, so lines that compare equal after folding keep their file order. Comparing code points
  // orders the list by Unicode value rather than by the bytes of the line.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return foldedCodePoints(a) < foldedCodePoints(b);
  });
}

std::vector<std::string> LoadConnectionList(const std::string& path) {
  std::vector<std::string> lines;
  for (const auto& l : readTextFileLines(path))
    if (!trimmed(l).empty()) lines.push_back(trimmed(l));
  // A missing file or one with only blank lines still gives one connection to select.
  if (lines.empty()) lines.emplace_back(kDefaultConnection);
  SortConnectionList(lines);
  return lines;
}

void SaveConnectionList(const std::vector<std::string>& lines, const std::string& path) {
  writeTextFileLines(path, lines);
}

std::string ConnectionDisplayName(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq);
}

std::string SelectedConnection(const std::vector<std::string>& lines, long long index) {
  if (lines.empty()) return {};
  // An out-of-range index, such as a stale saved one, selects the first line.
  if (index < 0 || index >= static_cast<long long>(lines.size())) index = 0;
  return lines[static_cast<std::size_t>(index)];
}

std::vector<std::string> LoadSerialNumberList(const std::string& path) {
  std::vector<std::string> serials;
  for (const auto& l : readTextFileLines(path))
    if (!trimmed(l).empty()) serials.push_back(trimmed(l));
  return serials;
}

void SaveSerialNumberList(const std::vector<std::string>& serials, const std::string& path) {
  writeTextFileLines(path, serials);
}

std::string SerialSaveFilePath() { return programFile("sn_save.cfg"); }
std::string SerialListFolder() { return programFile("LIST_SN"); }
std::string WritableSerialSaveFilePath() { return writableProgramFile("sn_save.cfg"); }
std::string WritableSerialListFolder() { return writableProgramFile("LIST_SN"); }
