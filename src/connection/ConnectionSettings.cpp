/*
 * Turns a connection description into the records the settings dialog opens with, and turns the
 * dialog's control texts back into records, port parameter text and a finished description.
 * SettingsFromDescription parses once, copies the addressing part into the common fields, then
 * fills at most one port record, chosen by the concrete class of the port the parser built. Types
 * without a page carry their prefix and parameter text through untouched in kept. The From pairs
 * map control texts to typed values and back, with fallbacks for text that is not a number.
 * BuildDescription writes name, prefix, addressing and parameters in the order ParseDescription
 * reads them back.
 */
#include "ConnectionSettings.h"

#include <algorithm>
#include <stdexcept>

#include "ClouSocketPort.h"
#include "Description.h"
#include "Modem.h"
#include "StrPrm.h"
#include "XPort.h"
#include "com/Com.h"

namespace {

// Characters that delimit the parts of a description: a name holding "=" or a phone
// number holding "," would be read back as something else.
constexpr const char* kDelimiters = ",()[]=";

// Types whose page edits a TSerialParams record. SerialPanelRecord takes settings.serial only for
// these, because the modem and TCP types keep their own records.
constexpr std::uint8_t kSerialPanelTypes[] = {kPortOpto, kPortRS232, kPortRS485, kPortPLCModem, kPortClou};

bool isSerialPanel(std::uint8_t type) {
  return std::find(std::begin(kSerialPanelTypes), std::end(kSerialPanelTypes), type) != std::end(kSerialPanelTypes);
}

// Yields a value only when parseDecimal reports Taken with the result no greater than max. Any
// other result, including out of range, gives nullopt, so each caller picks its own fallback.
std::optional<std::uint64_t> number(const std::string& text, std::uint64_t max) {
  std::uint64_t v = 0;
  if (parseDecimal(text, max, v) != TStrPrm::ReadResult::Taken) return std::nullopt;
  return v;
}

// The page shows its numbers as edit texts, so they become decimal strings; host and port are
// copied as held.
TXPortFields xportFields(const TXPort& port) {
  TXPortFields f;
  f.host = port.host;
  f.port = port.port;
  f.answerTimeout = std::to_string(port.answerTimeout);
  f.interval = std::to_string(port.interval);
  f.openTimeout = std::to_string(port.openTimeout);
  f.delayAfterOpen = std::to_string(port.delayAfterOpen);
  f.delayBeforeSend = std::to_string(port.delayBeforeSend);
  return f;
}

// The first cast that matches fills its record and stops the chain. A port of none of these
// classes leaves every record at its default.
void takePortRecord(const TPort& port, TConnectionSettings& s) {
  if (const auto* com = dynamic_cast<const TCom*>(&port)) s.serial = com->Params();
  else if (const auto* clou = dynamic_cast<const TClouSocketPort*>(&port)) s.serial = clou->Params();
  else if (const auto* modem = dynamic_cast<const TModem*>(&port)) s.modem = modem->Prm();
  else if (const auto* xport = dynamic_cast<const TXPort*>(&port)) s.xport = xportFields(*xport);
}

// Byte count of a UTF-8 sequence from its lead byte. ASCII and stray continuation bytes count as
// 1, so the caller always advances.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A serial number is eight characters in the meter, whatever their bytes here.
std::string serialOfEight(const std::string& text) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < 8; ++chars) {
    const std::size_t len = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    out.append(text, i, len);
    i += len;
  }
  out.append(8 - chars, '?');
  return out;
}

}  // namespace

// On a parse failure only description and parseError are set, and portType stays kPortUnknown, so
// the dialog shows no page.
TConnectionSettings SettingsFromDescription(const std::string& description) {
  TConnectionSettings s;
  TDescription d;
  s.description = description;
  try {
    d = ParseDescription(description);
  } catch (const std::exception& e) {
    s.parseError = e.what();
    return s;
  }
  s.common.name = d.name;
  s.common.netAddress = d.netAddress;
  s.common.retries = d.retries;
  // Only the value 1 turns the extended protocol on.
  s.common.extended = d.extended == 1;
  s.common.useSerial = !d.serial.empty();
  if (s.common.useSerial) s.common.serial = d.serial;
  s.portType = d.portType;
  // A type without a page keeps its own prefix and parameter text, so saving without visiting a
  // page writes them back unchanged.
  if (!HasPanel(d.portType)) s.kept = TPortPart{TypePrefix(d.portType), d.portParams};
  takePortRecord(*d.port, s);
  return s;
}

const std::vector<std::uint8_t>& PanelTypes() {
  static const std::vector<std::uint8_t> types = {kPortOpto,  kPortRS232, kPortRS485, kPortPLCModem,
                                                  kPortModem, kPortXPort, kPortClou};
  return types;
}

bool HasPanel(std::uint8_t portType) {
  const auto& t = PanelTypes();
  return std::find(t.begin(), t.end(), portType) != t.end();
}

std::string TypePrefix(std::uint8_t portType) {
  switch (portType) {
    case kPortOpto: return "Opto";
    case kPortRS232: return "RS232";
    case kPortRS485: return "RS485";
    case kPortMBUS: return "MBUS";
    case kPortModem: return "Модем";
    case kPortPLCModem: return "PLCModem";
    case kPortCL: return "CL";
    case kPortXPort: return "XPort";
    case kPortClou: return "CLOU";
    default: return {};
  }
}

TSerialParams SerialPanelDefaults(std::uint8_t portType) {
  switch (portType) {
    case kPortOpto: return TOpto::Defaults();
    case kPortRS485: return TRS485::Defaults();
    case kPortPLCModem: return TPLCModem::Defaults();
    // Every type not named, kPortClou included, opens with the RS232 defaults.
    default: return TRS232::Defaults();  // RS232, and the bench place's line
  }
}

TSerialParams SerialPanelRecord(const TConnectionSettings& settings, std::uint8_t portType) {
  // A page shows the parsed record only when it is the type being edited and a serial type;
  // otherwise it shows its own defaults.
  return settings.portType == portType && isSerialPanel(portType) ? settings.serial : SerialPanelDefaults(portType);
}

TSerialFields SerialFieldsFrom(const TSerialParams& p) {
  TSerialFields f;
  f.port = ComName(p.port);
  f.baud = std::to_string(p.baud);
  f.parity = p.parity;
  // The record counts stop bits as 1 or 2, while the list index is 0 for one bit, so any value of
  // 2 or more selects index 1.
  f.stopBits = p.stopBits >= 2 ? 1 : 0;
  f.handshake = p.handshake;
  f.answerTimeout = std::to_string(p.answerTimeout);
  f.interCharTimeout = std::to_string(p.interCharTimeout);
  f.echo = p.echo != 0;
  return f;
}

TSerialParams SerialParamsFrom(const TSerialFields& f) {
  TSerialParams p;
  p.port = static_cast<std::uint8_t>(ComNumber(f.port));
  // Only the baud text can throw; the timeouts fall back to 0, and ComNumber falls back to port 1.
  const auto baud = number(f.baud, 0xFFFFFFFFull);
  if (!baud) throw std::runtime_error("Скорость обмена '" + f.baud + "' не является числом");
  p.baud = static_cast<std::uint32_t>(*baud);
  p.parity = static_cast<std::uint8_t>(f.parity);
  // Inverse of SerialFieldsFrom: index 0 becomes 1 stop bit and index 1 becomes 2.
  p.stopBits = static_cast<std::uint8_t>(f.stopBits + 1);
  p.handshake = static_cast<std::uint8_t>(f.handshake);
  p.answerTimeout = static_cast<std::uint32_t>(number(f.answerTimeout, 0xFFFFFFFFull).value_or(0));
  p.interCharTimeout = static_cast<std::uint32_t>(number(f.interCharTimeout, 0xFFFFFFFFull).value_or(0));
  p.echo = f.echo ? 1 : 0;
  return p;
}

std::string SerialParamsText(std::uint8_t portType, const TSerialParams& params) {
  return FormatSerialParams(SerialPanelDefaults(portType), params);
}

const std::vector<std::string>& ModemBaudItems() {
  static const std::vector<std::string> items = {"1200", "2400", "4800", "9600", "19200", "38400"};
  return items;
}

TModemFields ModemFieldsFrom(const TModemPrm& prm) {
  TModemFields f;
  f.phone = prm.phone;
  // A leading P or T is the dial type and is removed from the shown number: "P123" gives dialType
  // 0 and phone "123". Without one, dialType keeps its default of 1.
  if (!f.phone.empty() && (f.phone[0] == 'P' || f.phone[0] == 'T')) {
    f.dialType = f.phone[0] == 'P' ? 0 : 1;
    f.phone.erase(0, 1);
  }
  f.port = ComName(prm.port);
  f.init = prm.init;
  f.waitConnect = std::to_string(prm.waitSeconds);
  f.holdTime = std::to_string(prm.holdSeconds);
  const auto& items = ModemBaudItems();
  const std::string baud = std::to_string(prm.baud);
  // A rate outside the list would select no item, so it shows as 9600.
  f.baud = std::find(items.begin(), items.end(), baud) != items.end() ? baud : "9600";
  f.useRlsd = prm.useRlsd;
  return f;
}

TModemPrm ModemPrmFrom(const TModemFields& f) {
  TModemPrm p;
  // An empty phone stays empty, with no dial letter in front of it.
  p.phone = f.phone.empty() ? std::string() : (f.dialType == 0 ? "P" : "T") + f.phone;
  p.port = static_cast<std::uint8_t>(ComNumber(f.port));
  p.init = f.init;
  p.baud = static_cast<std::uint32_t>(number(f.baud, 0xFFFFFFFFull).value_or(9600));
  // The record holds the waits in 8 bits, as the modem's S7 register does.
  p.waitSeconds = static_cast<std::uint8_t>(number(f.waitConnect, 0xFFFFFFFFull).value_or(15) & 0xFF);
  p.holdSeconds = static_cast<std::uint8_t>(number(f.holdTime, 0xFFFFFFFFull).value_or(10) & 0xFF);
  p.useRlsd = f.useRlsd;
  return p;
}

// Comma-joined in the same order as the fields of TXPortFields.
std::string XPortParamsText(const TXPortFields& f) {
  return f.host + "," + f.port + "," + f.answerTimeout + "," + f.interval + "," + f.openTimeout + "," +
         f.delayAfterOpen + "," + f.delayBeforeSend;
}

std::string ComName(int number) { return "COM" + std::to_string(number); }

int ComNumber(const std::string& name) {
  // The first three characters are skipped without being checked. "COM12" gives 12; a name of
  // three characters or fewer, or a suffix that is not a number up to 255, gives 1.
  if (name.size() <= 3) return 1;
  return static_cast<int>(number(name.substr(3), 0xFF).value_or(1));
}

int PortListIndex(const std::vector<std::string>& list, const std::string& name) {
  // -1 only for an empty list; a name that is not listed selects index 0.
  if (list.empty()) return -1;
  const auto it = std::find(list.begin(), list.end(), name);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

// Valid text is returned as typed, not re-formatted; anything else becomes "0".
std::string NormalizeByteText(const std::string& text) { return number(text, 0xFF) ? text : "0"; }

bool NumberTextFits(const std::string& text, std::uint64_t max) {
  // Empty text passes so the user can clear an edit. The digit check rejects signs and spaces
  // before the range is tested.
  if (text.empty()) return true;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return number(text, max).has_value();
}

std::string FreeTextError(const std::string& fieldLabel, const std::string& text) {
  // Only the first delimiter found is named in the message.
  const auto bad = text.find_first_of(kDelimiters);
  if (bad == std::string::npos) return {};
  return "Символ '" + std::string(1, text[bad]) + "' недопустим в поле \"" + fieldLabel +
         "\".\nСимволы , ( ) [ ] = разделяют части описания подключения.";
}

std::string BuildDescription(const TCommonFields& c, const std::optional<TPortPart>& port) {
  // No port part means no description at all, even when the common fields are filled.
  if (!port) return {};
  std::string d = c.name.empty() ? std::string() : c.name + "=";
  d += port->prefix;
  // Network addressing without repetitions is what a bare prefix means, so the
  // addressing part is written only when something differs from that.
  if (c.netAddress != 0 || c.retries != 0 || c.useSerial || c.extended) {
    // The bracket always holds four items, with the serial slot left empty when unused. Name "A",
    // address 5, prefix "Opto" and params "1" give "A=Opto[5,0,,0](1)".
    d += "[" + std::to_string(c.netAddress) + "," + std::to_string(c.retries) + ",";
    if (c.useSerial) d += serialOfEight(c.serial);
    d += c.extended ? ",1]" : ",0]";
  }
  if (!port->params.empty()) d += "(" + port->params + ")";
  return d;
}
