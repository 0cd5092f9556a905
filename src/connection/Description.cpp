/*
 * Parses connection descriptions of the form name=Prefix[address,retries,serial,ext](params) into
 * a TDescription that holds a built port, applies one to a TConnection, and rewrites the network
 * address inside a description's text. ParseDescription is the only parser: ConnectDescription and
 * GetNetAddress go through it, and any malformed part throws through badDescription with the text
 * after the name.
 */
#include "Description.h"

#include <stdexcept>

#include "Connection.h"
#include "BenchPlace.h"
#include "ClouSocketPort.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "SettingsNumber.h"
#include "Modem.h"
#include "StrPrm.h"
#include "XPort.h"
#include "com/Com.h"

namespace {

struct Prefix {
  const char* text;
  std::uint8_t type;
};

// "CLOU" before "CL": the one begins with the other.
constexpr Prefix kPrefixes[] = {
    {"Opto", kPortOpto},   {"RS232", kPortRS232},       {"RS485", kPortRS485}, {"MBUS", kPortMBUS},
    {"Модем", kPortModem}, {"PLCModem", kPortPLCModem}, {"CLOU", kPortClou},   {"CL", kPortCL},
    {"XPort", kPortXPort},
};

[[noreturn]] void badDescription(const std::string& rest) {
  throw std::runtime_error("Ошибка создания соединения '" + rest + "'");
}

// Types come only from kPrefixes, and the default branch serves kPortClou, so every parsed
// description gets a port object.
std::unique_ptr<TPort> buildPort(std::uint8_t type, const std::string& params) {
  switch (type) {
    case kPortOpto: return std::make_unique<TOpto>(params);
    case kPortRS232: return std::make_unique<TRS232>(params);
    case kPortRS485: return std::make_unique<TRS485>(params);
    case kPortMBUS: return std::make_unique<TMBUS>(params);
    case kPortPLCModem: return std::make_unique<TPLCModem>(params);
    case kPortCL: return std::make_unique<TCL>(params);
    case kPortModem: return std::make_unique<TModem>(params);
    case kPortXPort: return std::make_unique<TXPort>(params);
    default: return std::make_unique<TClouSocketPort>(params);
  }
}

void readAddressing(const std::string& list, const std::string& rest, TDescription& d) {
  TStrPrm prm(list);
  // Address and retries must fit a byte; only an out-of-range value throws. The extended flag is 1
  // only for the value 1, and any other value counts as off.
  if (prm.ReadU8(d.netAddress) == TStrPrm::ReadResult::OutOfRange) badDescription(rest);
  if (prm.ReadU8(d.retries) == TStrPrm::ReadResult::OutOfRange) badDescription(rest);
  prm.ReadText(d.serial);
  std::uint8_t ext = 0;
  prm.ReadU8(ext);
  d.extended = ext == 1 ? 1 : 0;
}

}  // namespace

// The name is everything before the first '='. The prefix must start the rest, matched in table
// order. The bracket and the parentheses are each optional, and any text after ')' is ignored.
// "Opto[0,1]" gives address 0, retries 1 and empty params.
TDescription ParseDescription(const std::string& description) {
  TDescription d;
  std::string rest = description;
  if (const auto eq = rest.find('='); eq != std::string::npos) {
    d.name = rest.substr(0, eq);
    rest.erase(0, eq + 1);
  }
  const std::string afterName = rest;
  const Prefix* found = nullptr;
  for (const auto& p : kPrefixes)
    if (rest.rfind(p.text, 0) == 0) { found = &p; break; }
  if (!found) badDescription(afterName);
  d.portType = found->type;
  // char_traits counts bytes, so the multibyte "Модем" prefix is removed whole.
  rest.erase(0, std::char_traits<char>::length(found->text));
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) badDescription(afterName);
    readAddressing(rest.substr(1, close - 1), afterName, d);
    rest.erase(0, close + 1);
  }
  if (!rest.empty() && rest[0] == '(') {
    const auto close = rest.find(')');
    if (close == std::string::npos) badDescription(afterName);
    d.portParams = rest.substr(1, close - 1);
  }
  d.port = buildPort(d.portType, d.portParams);
  return d;
}

int ConnectDescription(TConnection& c, const std::string& description) {
  TDescription d = ParseDescription(description);
  const bool earlyFrameEnd = EarlyFrameEndSetting();
  // An established dial-up call survives reconnecting with the same settings.
  const bool keepModem = c.Port && c.Port->PortType() == kPortModem && d.port->PortType() == kPortModem &&
                         c.Port->SameSettings(*d.port);
  // When the modem is kept, the newly built port is dropped with d and the live call stays open.
  if (!keepModem) {
    c.Port.reset();
    c.Port = std::move(d.port);
  }
  // A name starting "CLOU_" with something after it selects the bench place before the port opens.
  if (d.name.size() > 5 && d.name.rfind("CLOU_", 0) == 0) SelectBenchPlace(d.name);
  // The connection's fields change only after Open returns, so if Open throws they keep their old
  // values.
  const int keepOpen = c.Port->Open();
  c.Name = d.name;
  c.NetAddress = d.netAddress;
  c.Retries = d.retries;
  c.ExtendedProtocol = d.extended;
  c.EarlyFrameEnd = earlyFrameEnd;
  if (!d.serial.empty()) {
    std::string sn = d.serial;
    sn.resize(8, '?');
    c.SerialNumber = sn;
    c.UseSerialNumber = true;
  } else {
    c.UseSerialNumber = false;
  }
  return keepOpen;
}

bool EarlyFrameEndSetting() {
  // The default is 1 (on), and the value is limited to the range 0 to 1.
  return ReadCheckedNumber(TIniFile(settingsFilePath()), "common", "early_frame_end", 1, 0, 1) != 0;
}

int GetNetAddress(const std::string& description) { return ParseDescription(description).netAddress; }

std::string SetNetAddress(const std::string& description, int address) {
  // Addresses outside a byte return the description unchanged.
  if (address < 0 || address > 255) return description;
  std::string name, rest = description;
  if (const auto eq = rest.find('='); eq != std::string::npos) {
    name = rest.substr(0, eq);
    rest.erase(0, eq + 1);
  }
  const std::string a = std::to_string(address);
  // Replaces only the first item in the bracket and keeps the rest: "A=Opto[1,2](1)" with address
  // 7 gives "A=Opto[7,2](1)". Without a bracket, "[address]" goes before '(' or at the end.
  if (const auto open = rest.find('['); open != std::string::npos) {
    const auto end = rest.find_first_of(",]", open + 1);
    const std::string tail = end == std::string::npos ? std::string("]") : rest.substr(end);
    return name + "=" + rest.substr(0, open) + "[" + a + tail;
  }
  if (const auto paren = rest.find('('); paren != std::string::npos)
    return name + "=" + rest.substr(0, paren) + "[" + a + "]" + rest.substr(paren);
  return name + "=" + rest + "[" + a + "]";
}
