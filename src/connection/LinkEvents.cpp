/*
 * Keeps one program-wide list of link listeners and passes each reported line to all of them.
 * Modem lines go through MaskAtLine before any listener sees them, and ReportModemReply splits a
 * reply into trimmed lines before reporting each one. Adding ignores null and duplicates; removing
 * an absent listener does nothing.
 */
#include "LinkEvents.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::vector<TLinkEventListener*>& listeners() {
  // A function-local static is built on first use, so reports made during static initialisation
  // still find a list.
  static std::vector<TLinkEventListener*> list;
  return list;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

void AddLinkEventListener(TLinkEventListener* listener) {
  auto& l = listeners();
  if (listener && std::find(l.begin(), l.end(), listener) == l.end()) l.push_back(listener);
}

void RemoveLinkEventListener(TLinkEventListener* listener) {
  auto& l = listeners();
  l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

bool LinkEventsWanted() { return !listeners().empty(); }

void ReportLinkLine(LinkLineKind kind, const std::string& text) {
  if (listeners().empty()) return;
  const bool modem = kind == LinkLineKind::ModemSent || kind == LinkLineKind::ModemReceived;
  const std::string shown = modem ? MaskAtLine(text) : text;
  const auto copy = listeners();  // a listener may remove itself while it is told
  for (auto* l : copy) l->OnLinkLine(kind, shown);
}

void ReportModemReply(const std::string& text) {
  if (listeners().empty()) return;
  std::string line;
  const auto flush = [&] {
    const auto b = line.find_first_not_of(" \t");
    // Trims blanks and tabs at both ends: "  OK " has b=2 and last=3, giving "OK"; a line of only
    // blanks is dropped.
    if (b != std::string::npos) ReportLinkLine(LinkLineKind::ModemReceived, line.substr(b, line.find_last_not_of(" \t") - b + 1));
    line.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n')
      flush();
    else
      line += c;
  }
  // Reports the last line when the reply does not end with CR or LF.
  flush();
}

std::string MaskAtLine(const std::string& line) {
  static const std::string kPin = "+CPIN=";
  std::string out = line;
  // Searching an upper-cased copy finds the command in either case; positions match because
  // toupper keeps one byte per byte.
  const std::string big = upper(line);
  // Back to front, so earlier positions stay valid while the text shrinks.
  for (auto at = big.rfind(kPin); at != std::string::npos; at = at ? big.rfind(kPin, at - 1) : std::string::npos) {
    const auto from = at + kPin.size();
    // The value runs to the end of the command: a ";" starts the next one, CR ends the line.
    auto to = big.find_first_of(";\r\n", from);
    if (to == std::string::npos) to = big.size();
    // A bare "+CPIN=" with nothing after it is left unchanged.
    if (to > from) out.replace(from, to - from, "**");
    // rfind(kPin, at - 1) would wrap around at position 0, so the loop stops here.
    if (at == 0) break;
  }
  return out;
}
