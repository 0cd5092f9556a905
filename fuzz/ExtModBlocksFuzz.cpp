// The extension module's blocks as the meter answers them, of any size, and the texts the
// module dialog parses (addresses, numbers). A block shorter than its layout fails with the
// damaged-block text and nothing else; a text block and an interface record that the
// lists can show go back out as they came in; every text shown is valid UTF-8; an address
// or number the dialog shows parses back to the same value.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "ExtModBlocks.h"
#include "ExtModParsers.h"
#include "FuzzSupport.h"
#include "GsmSettings.h"
#include "ModuleIdentity.h"
#include "ModuleState.h"

using namespace extmod;

namespace {

void checkShownText(const std::string& text, const char* what) {
  FUZZ_CHECK(isValidUtf8(text), std::string(what) + " is not valid UTF-8: " + fuzz::Shown(text));
}

void checkLamp(const Lamp& lamp) { checkShownText(lamp.hint, "a lamp hint"); }

// Runs a decoder that needs `needed` bytes: it takes the block, or refuses exactly a
// shorter one with the damaged-block text.
template <typename F>
bool decodes(const Bytes& d, std::size_t needed, const char* name, F decode) {
  try {
    decode();
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(d.size() < needed, std::string(name) + " refused a whole block: " + e.what());
    FUZZ_CHECK(e.what() == gsm::DamagedBlockText(), std::string(name) + " failed with " + fuzz::Shown(e.what()));
    return false;
  }
  FUZZ_CHECK(d.size() >= needed, std::string(name) + " took a block of " + std::to_string(d.size()) + " bytes");
  return true;
}

void checkBlocks(const Bytes& d) {
  const int n = static_cast<int>(d.size());
  const std::uint8_t* p = d.data();

  const Block82 text = TextBlock(p, n);
  const Bytes wire = TextWire(text);
  FUZZ_CHECK(wire.size() == static_cast<std::size_t>(kTextWriteSize) && wire.back() == 0,
             "a text block goes out with a wrong size or end");
  FUZZ_CHECK(TextBlock(wire.data(), static_cast<int>(wire.size())) == text, "a text block does not read back");
  const std::string shown = Text82(text);
  checkShownText(shown, "a text block");
  const auto typed = TextField82(shown);
  FUZZ_CHECK(typed && *typed == text, "typing the shown text " + fuzz::Shown(shown) + " gives other bytes");
  FUZZ_CHECK(CharCount(shown) <= 80, "a text block shows more than 80 characters");

  decodes(d, kInterfaceSize, "interface record", [&] {
    const InterfaceRecord r = DecodeInterface(p, n);
    const InterfaceChoice c = ChoiceOf(r);
    FUZZ_CHECK(c.type < kInterfaceTypes && c.baud < static_cast<int>(kBaudTexts.size()) && c.stop < kStopItems &&
                   c.parity < kParityItems,
               "an interface list shows an item it does not have");
    // A record the lists can show is written back unchanged when nothing was chosen anew.
    if (c.baud >= 0 && c.stop >= 0 && c.parity >= 0)
      FUZZ_CHECK(RecordFrom(r, c).bytes == r.bytes, "an interface record shown unchanged goes out changed");
  });

  std::array<std::uint8_t, 16> netbios{};
  for (std::size_t i = 0; i < netbios.size() && i < d.size(); ++i) netbios[i] = d[i];
  const std::string name = NetbiosText(netbios);
  checkShownText(name, "the NetBIOS name");
  FUZZ_CHECK(name.empty() || name.back() != ' ', "the NetBIOS name keeps trailing blanks");

  decodes(d, kEthStateSize, "Ethernet state", [&] {
    const EthernetState s = DecodeEthernetState(d);
    checkLamp(s.module);
    for (const auto& l : s.links) checkLamp(l);
  });
  decodes(d, kWifiStateSize, "Wi-Fi state", [&] {
    const WifiState s = DecodeWifiState(d);
    for (const Lamp* l : {&s.module, &s.jap, &s.sap}) checkLamp(*l);
    for (const auto& l : s.links) checkLamp(l);
    for (const auto* now : {&s.japNow, &s.sapNow})
      for (const auto* t : {&now->ip, &now->mask, &now->gate, &now->mac}) checkShownText(*t, "a current address");
  });
  checkShownText(SignalStatusText(d), "the signal status");
  checkShownText(InfoText(d), "an information item");
  decodes(d, 20, "correction stamps", [&] { checkShownText(CorrectionStampsText(d), "the correction stamps"); });
  if (!d.empty()) {
    checkShownText(RestartStageText(d[0]), "a restart stage");
    checkShownText(StateCodeText(d[0]), "a state code");
    checkLamp(JapLamp(d[0]));
    checkLamp(SapLamp(d[0]));
    checkLamp(ConnectionLamp(d[0]));
    const GsmLamps g = GsmLampsFor(d[0]);
    for (const Lamp* l : {&g.csd, &g.tcp, &g.ntp}) checkLamp(*l);
    checkShownText(SpinnerText(d[0]), "the spinner");
    const int e = EncryptionIndex(d[0]);
    FUZZ_CHECK(e >= -1 && e < 4, "encryption list item " + std::to_string(e));
  }
  if (d.size() >= 6) {
    checkShownText(IpText(p), "an IP address");
    checkShownText(MacText(p), "a MAC address");
  }
}

// What the dialog parses out of typed text, and shows again.
void checkTexts(const std::string& text) {
  if (const auto v = ParseInteger(text)) {
    FUZZ_CHECK(LooksNumeric(text), fuzz::Shown(text) + " is a number that does not look numeric");
    FUZZ_CHECK(ParseInteger(std::to_string(*v)) == v, "integer " + std::to_string(*v) + " does not read back");
    FUZZ_CHECK(IntegerOr(text, *v ^ 1) == *v, "IntegerOr disagrees with ParseInteger on " + fuzz::Shown(text));
  }
  for (const int max : {255, 16383, 65535}) {
    const int v = ParseNumber(text, max);
    FUZZ_CHECK(v >= -1 && v <= max, "ParseNumber gives " + std::to_string(v) + " for at most " + std::to_string(max));
  }
  Ip ip{};
  if (ParseIp(text, ip)) {
    Ip again{1, 2, 3, 4};
    const std::string shown = IpText(ip.data());
    FUZZ_CHECK(ParseIp(shown, again) && again == ip, fuzz::Shown(text) + " shows as " + shown + ", which reads otherwise");
  } else {
    FUZZ_CHECK(ip == Ip{}, "a refused IP address leaves bytes behind");
  }
  Mac mac{};
  if (ParseMac(text, mac)) {
    Mac again{1, 2, 3, 4, 5, 6};
    const std::string shown = MacText(mac.data());
    FUZZ_CHECK(ParseMac(shown, again) && again == mac, fuzz::Shown(text) + " shows as " + shown + ", which reads otherwise");
  } else {
    FUZZ_CHECK(mac == Mac{}, "a refused MAC address leaves bytes behind");
  }
  if (isValidUtf8(text)) {
    const std::size_t chars = CharCount(text);
    for (const std::size_t n : {std::size_t{0}, std::size_t{8}, std::size_t{80}, chars}) {
      const std::string first = FirstChars(text, n);
      FUZZ_CHECK(text.compare(0, first.size(), first) == 0 && CharCount(first) == std::min(n, chars),
                 "FirstChars(" + std::to_string(n) + ") of " + fuzz::Shown(text) + " is " + fuzz::Shown(first));
    }
  }
  const int firmware = FirmwareNumber(text);
  FUZZ_CHECK(firmware >= 0 && firmware <= 9999, "firmware number " + std::to_string(firmware));
  const int zone = static_cast<int>(static_cast<signed char>(text.empty() ? 0 : text[0]));
  FUZZ_CHECK(ParseInteger(TimeZoneText(zone)) == zone, "time zone " + std::to_string(zone) + " shows as " +
                                                           TimeZoneText(zone));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the block's size: a decoder that reads past it is caught.
  const Bytes block(data, data + size);
  checkBlocks(block);
  checkTexts(std::string(block.begin(), block.end()));
  return 0;
}
