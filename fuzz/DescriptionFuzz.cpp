// Connection descriptions, as they come from connection.cfg, a macro's ForConnection or
// meterctl -c: whatever the text, parsing either succeeds or fails with the program's own
// message. A description that parses goes through the settings dialog's logic (fields out,
// fields back, description built) and must parse to what the dialog held; the address
// edit's rewrite changes the address and nothing else; the parameter texts of the serial
// and modem ports read back as they were written.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ClouSocketPort.h"
#include "ConnectionSettings.h"
#include "Cp1251.h"
#include "Description.h"
#include "FuzzSupport.h"
#include "Modem.h"
#include "ModemPrm.h"
#include "XPort.h"
#include "com/Com.h"
#include "com/SerialParams.h"

namespace {

std::string serialRecordText(const TSerialParams& p) {
  return "port " + std::to_string(p.port) + " baud " + std::to_string(p.baud) + " parity " +
         std::to_string(p.parity) + " handshake " + std::to_string(p.handshake) + " stop " +
         std::to_string(p.stopBits) + " answer " + std::to_string(p.answerTimeout) + " inter " +
         std::to_string(p.interCharTimeout) + " echo " + std::to_string(p.echo);
}

std::string modemRecordText(const TModemPrm& p) {
  return "phone " + fuzz::Shown(p.phone) + " port " + std::to_string(p.port) + " init " + fuzz::Shown(p.init) +
         " wait " + std::to_string(p.waitSeconds) + " hold " + std::to_string(p.holdSeconds) + " baud " +
         std::to_string(p.baud) + " rlsd " + std::to_string(p.useRlsd);
}

// Everything a port keeps of its parameter text, as one comparable text.
std::string portRecord(const TPort& port) {
  if (const auto* com = dynamic_cast<const TCom*>(&port)) return "serial " + serialRecordText(com->Params());
  if (const auto* clou = dynamic_cast<const TClouSocketPort*>(&port)) return "clou " + serialRecordText(clou->Params());
  if (const auto* modem = dynamic_cast<const TModem*>(&port)) return "modem " + modemRecordText(modem->Prm());
  if (const auto* x = dynamic_cast<const TXPort*>(&port))
    return "xport host " + fuzz::Shown(x->host) + " port " + fuzz::Shown(x->port) + " " +
           std::to_string(x->answerTimeout) + " " + std::to_string(x->interval) + " " +
           std::to_string(x->openTimeout) + " " + std::to_string(x->delayAfterOpen) + " " +
           std::to_string(x->delayBeforeSend);
  return "unknown";
}

bool isAscii(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The serial number the connection addresses with (ConnectDescription pads and cuts).
std::string effectiveSerial(std::string serial) {
  if (!serial.empty()) serial.resize(8, '?');
  return serial;
}

std::string describe(const TDescription& d) {
  return "name " + fuzz::Shown(d.name) + " type " + std::to_string(d.portType) + " address " +
         std::to_string(d.netAddress) + " retries " + std::to_string(d.retries) + " serial " +
         fuzz::Shown(d.serial) + " extended " + std::to_string(d.extended) + " params " + fuzz::Shown(d.portParams) +
         " record " + portRecord(*d.port);
}

// Parse failures are runtime_errors with a text; anything else escapes and is a finding.
bool tryParse(const std::string& text, TDescription& d) {
  try {
    d = ParseDescription(text);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(*e.what() != '\0', "a parse error without a message for " + fuzz::Shown(text));
    return false;
  }
  FUZZ_CHECK(d.port != nullptr, "no port for " + fuzz::Shown(text));
  FUZZ_CHECK(d.port->PortType() == d.portType, "port type differs from the prefix for " + fuzz::Shown(text));
  return true;
}

// The description the settings dialog writes when it is opened on text and closed with OK
// without an edit; empty when the dialog would refuse OK (a free-text field holding a
// character that delimits descriptions). record receives the port record the dialog held.
std::string dialogRoundTrip(const std::string& text, std::string& record, TDescription& original) {
  const TConnectionSettings s = SettingsFromDescription(text);
  FUZZ_CHECK(s.parseError.empty(), "the dialog cannot open a description that parses: " + fuzz::Shown(text));
  if (!FreeTextError("name", s.common.name).empty()) return {};
  if (s.common.useSerial && !FreeTextError("serial", s.common.serial).empty()) return {};

  TPortPart part{TypePrefix(s.portType), {}};
  if (s.kept) {
    part = *s.kept;
    record = portRecord(*original.port);
  } else if (s.portType == kPortModem) {
    const TModemPrm prm = ModemPrmFrom(ModemFieldsFrom(s.modem));
    if (!FreeTextError("phone", prm.phone).empty() || !FreeTextError("init", prm.init).empty()) return {};
    // The panel writes the dial letter (tone unless "P" was given) and offers only its
    // list of rates, 9600 for any other: the rest of the record must come back as it was.
    TModemPrm expected = s.modem;
    if (!expected.phone.empty() && expected.phone[0] != 'P' && expected.phone[0] != 'T')
      expected.phone = "T" + expected.phone;
    if (expected.phone == "P" || expected.phone == "T") expected.phone.clear();
    const auto& rates = ModemBaudItems();
    if (std::find(rates.begin(), rates.end(), std::to_string(expected.baud)) == rates.end()) expected.baud = 9600;
    FUZZ_CHECK(prm == expected, "the modem panel changed the record of " + fuzz::Shown(text) + ": " +
                                    modemRecordText(s.modem) + " -> " + modemRecordText(prm));
    part.params = FormatModemPrm(prm);
    record = "modem " + modemRecordText(prm);
  } else if (s.portType == kPortXPort) {
    if (!FreeTextError("host", s.xport.host).empty()) return {};
    part.params = XPortParamsText(s.xport);
    record = portRecord(*original.port);
  } else {
    const TSerialParams before = SerialPanelRecord(s, s.portType);
    TSerialParams p = SerialParamsFrom(SerialFieldsFrom(before));
    TSerialParams expected = before;
    expected.echo = before.echo != 0 ? 1 : 0;  // the box is ticked or not
    FUZZ_CHECK(p == expected, "the serial panel changed the record of " + fuzz::Shown(text) + ": " +
                                  serialRecordText(before) + " -> " + serialRecordText(p));
    part.params = SerialParamsText(s.portType, p);
    record = (s.portType == kPortClou ? "clou " : "serial ") + serialRecordText(p);
  }
  return BuildDescription(s.common, part);
}

void checkDialog(const std::string& text, TDescription& original) {
  std::string record;
  const std::string rebuilt = dialogRoundTrip(text, record, original);
  if (rebuilt.empty()) return;
  TDescription again;
  FUZZ_CHECK(tryParse(rebuilt, again),
             "the dialog wrote a description that does not parse: " + fuzz::Shown(text) + " -> " + fuzz::Shown(rebuilt));
  const std::string where = fuzz::Shown(text) + " -> " + fuzz::Shown(rebuilt) + "\n  " + describe(original) + "\n  " +
                            describe(again);
  FUZZ_CHECK(again.name == original.name, "name changed: " + where);
  FUZZ_CHECK(again.portType == original.portType, "port type changed: " + where);
  FUZZ_CHECK(again.netAddress == original.netAddress && again.retries == original.retries &&
                 again.extended == original.extended,
             "addressing changed: " + where);
  FUZZ_CHECK(again.serial.empty() == original.serial.empty(), "serial addressing switched: " + where);
  if (isAscii(original.serial))
    FUZZ_CHECK(effectiveSerial(again.serial) == effectiveSerial(original.serial), "serial changed: " + where);
  FUZZ_CHECK(portRecord(*again.port) == record, "port record changed: " + where + "\n  dialog held " + record);
  // Opening the dialog on its own result and pressing OK changes nothing any more.
  std::string record2;
  const std::string rebuilt2 = dialogRoundTrip(rebuilt, record2, again);
  FUZZ_CHECK(rebuilt2 == rebuilt, "the dialog does not reach a fixed point: " + where + " -> " + fuzz::Shown(rebuilt2));
}

// The shape SetNetAddress rewrites: prefix, an optional addressing part, an optional
// parameter part and nothing after it; a "[" inside the parameters only when the
// addressing part is there to be found first.
bool plainShape(const std::string& text, const TDescription& d) {
  const auto eq = text.find('=');
  const std::string rest = eq == std::string::npos ? text : text.substr(eq + 1);
  std::size_t at = TypePrefix(d.portType).size();
  if (rest.compare(0, at, TypePrefix(d.portType)) != 0) return false;
  bool addressing = false;
  if (at < rest.size() && rest[at] == '[') {
    at = rest.find(']', at) + 1;
    addressing = true;
  }
  if (at < rest.size() && rest[at] == '(') {
    const auto close = rest.find(')', at);
    if (!addressing && rest.find('[', at) < close) return false;
    at = close + 1;
  }
  return at == rest.size();
}

void checkSetNetAddress(const std::string& text, const TDescription& d) {
  FUZZ_CHECK(SetNetAddress(text, 256) == text && SetNetAddress(text, -1) == text,
             "an address outside 0..255 changed " + fuzz::Shown(text));
  if (!plainShape(text, d)) return;
  for (const int address : {0, (d.netAddress + 1) & 0xFF, 255}) {
    const std::string changed = SetNetAddress(text, address);
    TDescription again;
    FUZZ_CHECK(tryParse(changed, again), "SetNetAddress broke " + fuzz::Shown(text) + " -> " + fuzz::Shown(changed));
    const std::string where = fuzz::Shown(text) + " -> " + fuzz::Shown(changed) + "\n  " + describe(d) + "\n  " +
                              describe(again);
    FUZZ_CHECK(again.netAddress == address, "the address was not set: " + where);
    FUZZ_CHECK(again.name == d.name && again.retries == d.retries && again.serial == d.serial &&
                   again.extended == d.extended && again.portType == d.portType &&
                   portRecord(*again.port) == portRecord(*d.port),
               "SetNetAddress changed more than the address: " + where);
    FUZZ_CHECK(GetNetAddress(changed) == address, "GetNetAddress disagrees: " + where);
  }
}

// Parameter texts: what is formatted from a parsed record parses to the same record.
void checkSerialText(const std::string& text, const TSerialParams& defaults) {
  TSerialParams p;
  try {
    p = ParseSerialParams(defaults, text);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()) == kSerialParamError, "unexpected serial parameter error: " + std::string(e.what()));
    return;
  }
  const std::string formatted = FormatSerialParams(defaults, p);
  const TSerialParams again = ParseSerialParams(defaults, formatted);
  FUZZ_CHECK(again == p, "serial parameters do not read back: " + fuzz::Shown(text) + " -> " + fuzz::Shown(formatted) +
                             "\n  " + serialRecordText(p) + "\n  " + serialRecordText(again));
}

void checkModemText(const std::string& text) {
  TModemPrm p;
  try {
    p = ParseModemPrm(text);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()) == kModemParamError, "unexpected modem parameter error: " + std::string(e.what()));
    return;
  }
  const std::string formatted = FormatModemPrm(p);
  const TModemPrm again = ParseModemPrm(formatted);
  FUZZ_CHECK(again == p, "modem parameters do not read back: " + fuzz::Shown(text) + " -> " + fuzz::Shown(formatted) +
                             "\n  " + modemRecordText(p) + "\n  " + modemRecordText(again));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The bench port reads its server addresses from the settings file of the program
  // folder: an empty folder of our own gives the defaults.
  ::setenv("GSM_SERVICE_HOME", fuzz::TempFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TDescription d;
  if (tryParse(text, d)) {
    FUZZ_CHECK(GetNetAddress(text) == d.netAddress, "GetNetAddress disagrees with the parse of " + fuzz::Shown(text));
    // The dialog shows and edits UTF-8 text, which is what every file and macro is decoded to.
    if (isValidUtf8(text)) checkDialog(text, d);
    checkSetNetAddress(text, d);
  }
  checkSerialText(text, TRS232::Defaults());
  checkSerialText(text, TOpto::Defaults());
  checkModemText(text);
  return 0;
}
