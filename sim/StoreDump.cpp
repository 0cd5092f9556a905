/*
 * Turns the parameter stores of every meter on a line, and those of its modules, into one text
 * line per cell, and reads such text back. dumpStores walks the meters in line order and the
 * devices in kDevices order. loadStores skips remarks, parses each other line with parseCellLine
 * and writes the cell into every matching meter. readWholeFile and writeFileReplacing carry the
 * text to and from disk.
 */
#include "StoreDump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// A device's position here is its device number in deviceOf and TCellLine::device. Index 0 is the
// meter itself; 1 and 2 are passed to meter.module.
constexpr const char* kDevices[] = {"meter", "slot1", "slot2"};

// A null result means there is no module in that slot. dumpStores then skips the device and
// loadStores rejects the line.
TParamDevice* deviceOf(TVirtualMeter& meter, int index) {
  return index == 0 ? &meter.core() : meter.module(index);
}

// Writes two upper-case digits per byte, so {0x0A, 0xFF} gives "0AFF". An empty cell becomes "-",
// so the row always keeps four fields.
std::string hexOf(const TBytes& data) {
  if (data.empty()) return "-";
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : data) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts both letter cases. An odd length or a non-hex character fails, and data may already be
// partly filled when it does.
bool parseHex(const std::string& text, TBytes& data) {
  data.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    data.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// Allows plain decimal of at most three digits, so stoi can neither throw nor overflow. "256"
// passes the digit check and is then refused by the range check.
bool parseByte(const std::string& text, std::uint8_t& value) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int number = std::stoi(text);
  if (number > 255) return false;
  value = static_cast<std::uint8_t>(number);
  return true;
}

void dumpDevice(std::ostringstream& out, const std::string& serial, const char* name, TParamDevice& device) {
  device.store().forEach([&](std::uint8_t param, std::uint8_t sub, const TBytes& data) {
    out << serial << ' ' << name << ' ' << int(param) << '/' << int(sub) << ' ' << hexOf(data) << '\n';
  });
  const TBlockHandler* blocks = device.blockHandler();
  // These rows start with '#', so loadStores skips them when the dump is read back.
  if (blocks && blocks->restarts() > 0) out << "# " << serial << ' ' << name << " restarts " << blocks->restarts() << '\n';
  if (blocks && blocks->syncs() > 0) out << "# " << serial << ' ' << name << " syncs " << blocks->syncs() << '\n';
}

struct TCellLine {
  std::string serial;
  int device = 0;
  std::uint8_t param = 0, sub = 0;
  TBytes data;
};

// Needs exactly four whitespace-separated fields; a fifth one fails. For example "0123456789 slot1
// 69/240 0A" gives device 1, param 69, sub 240 and data {0x0A}.
TCellLine parseCellLine(const std::string& text, const std::string& where) {
  std::istringstream in(text);
  std::string serial, device, cell, hex, extra;
  if (!(in >> serial >> device >> cell >> hex) || (in >> extra))
    throw std::invalid_argument(where + ": expected <serial> <device> <param>/<sub> <hex>");
  TCellLine line;
  line.serial = serial;
  // Only the length of the serial is checked here. "*" is the wildcard that loadStores matches
  // against every meter.
  if (serial != "*" && serial.size() != 10) throw std::invalid_argument(where + ": a serial number has 10 characters");
  const auto* name = std::find(std::begin(kDevices), std::end(kDevices), device);
  if (name == std::end(kDevices)) throw std::invalid_argument(where + ": the device is meter, slot1 or slot2");
  line.device = static_cast<int>(name - std::begin(kDevices));
  const std::size_t slash = cell.find('/');
  if (slash == std::string::npos || !parseByte(cell.substr(0, slash), line.param) ||
      !parseByte(cell.substr(slash + 1), line.sub))
    throw std::invalid_argument(where + ": the cell is <param>/<sub>, each 0..255");
  if (!parseHex(hex, line.data)) throw std::invalid_argument(where + ": the data is pairs of hex digits or -");
  return line;
}

}  // namespace

std::string dumpStores(TVirtualLine& line) {
  std::ostringstream out;
  out << "# meter-sim stored parameters: <serial> <device> <param>/<sub> <hex>\n";
  for (std::size_t i = 0; i < line.meterCount(); ++i) {
    TVirtualMeter& meter = line.meter(i);
    const std::string serial = meter.serial();
    // The 3 is the number of entries in kDevices.
    for (int d = 0; d < 3; ++d)
      if (TParamDevice* device = deviceOf(meter, d)) dumpDevice(out, serial, kDevices[d], *device);
  }
  return out.str();
}

void loadStores(TVirtualLine& line, const std::string& text) {
  std::istringstream in(text);
  std::string row;
  for (int number = 1; std::getline(in, row); ++number) {
    // Drops a trailing CR, so files with CRLF line endings load the same as LF files.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    // Skips blank rows and rows whose first non-blank character is '#', which includes the
    // restarts and syncs remarks written by dumpStores.
    if (row.find_first_not_of(" \t") == std::string::npos || row[row.find_first_not_of(" \t")] == '#') continue;
    const std::string where = "line " + std::to_string(number);
    const TCellLine cell = parseCellLine(row, where);
    bool found = false;
    // A "*" serial writes the cell into every meter. Throwing on a later row leaves the cells set
    // by earlier rows in place.
    for (std::size_t i = 0; i < line.meterCount(); ++i) {
      TVirtualMeter& meter = line.meter(i);
      if (cell.serial != "*" && cell.serial != meter.serial()) continue;
      TParamDevice* device = deviceOf(meter, cell.device);
      if (!device) throw std::invalid_argument(where + ": meter " + meter.serial() + " has no module in " + kDevices[cell.device]);
      device->store().set(cell.param, cell.sub, cell.data);
      found = true;
    }
    if (!found) throw std::invalid_argument(where + ": no meter has the serial number " + cell.serial);
  }
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFileReplacing(const std::string& path, const std::string& content) {
  // mkstemp replaces the six X's with unique characters. The file is created in path's own folder,
  // so the rename stays within one filesystem.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());  // mode 0600
  if (fd < 0) throw std::runtime_error("cannot write beside " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A short write counts as a failure. fsync runs before the rename so the content reaches the
  // disk before the name points at it.
  const bool complete = done == content.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!complete || !closed || ::rename(name.data(), path.c_str()) != 0) {
    // Captures errno before unlink, which could change it. On every failure the temporary file is
    // removed and path is left untouched.
    const std::string reason = std::strerror(errno);
    ::unlink(name.data());
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

}  // namespace sim
