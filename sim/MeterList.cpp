/*
 * Parses a comma-separated list of meters, each a serial number with an optional "=fault". Serials
 * must have 8 to 10 letters or digits and are padded with "0" to 10 characters. An unknown fault
 * name throws std::invalid_argument, and the message lists the known names.
 */
#include "MeterList.h"

#include <cctype>
#include <stdexcept>

namespace sim {

namespace {

TMeterEntry parseEntry(const std::string& option, const std::string& item) {
  // With no "=", eq is npos and the whole item becomes the serial.
  const std::size_t eq = item.find('=');
  TMeterEntry entry;
  entry.serial = item.substr(0, eq);
  if (entry.serial.size() < 8 || entry.serial.size() > 10)
    throw std::invalid_argument(option + ": a serial number has 8 to 10 characters: \"" + entry.serial + "\"");
  for (char c : entry.serial)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      throw std::invalid_argument(option + ": a serial number holds letters and digits only: \"" + entry.serial + "\"");
  // "1234567A" becomes "1234567A00".
  entry.serial.resize(10, '0');
  if (eq != std::string::npos) {
    const std::string name = item.substr(eq + 1);
    entry.fault = faultFromName(name);
    if (!entry.fault) throw std::invalid_argument(option + ": unknown fault \"" + name + "\" (" + faultNames() + ")");
  }
  return entry;
}

}  // namespace

std::vector<TMeterEntry> parseMeterList(const std::string& option, const std::string& text) {
  std::vector<TMeterEntry> meters;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    // For the last item comma is npos, so substr takes the rest; an empty text or a trailing comma
    // yields an empty item, which throws.
    meters.push_back(parseEntry(option, text.substr(from, comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return meters;
}

}  // namespace sim
