// Read: the module's blocks into the working copies and onto the fields, by module kind.
#include "ExtModExchange.h"
#include "ExtModOperations.h"
#include "ExtModParsers.h"

namespace extmod {

namespace {

// Each of these three helpers sets one property of a field through mutableField. Where a field's
// rule must also run, the code below calls SetText or SetChecked instead.
void show(ExtModModel& m, Field f, const std::string& text) { m.mutableField(f).text = text; }
void tick(ExtModModel& m, Field f, bool on) { m.mutableField(f).checked = on; }
void choose(ExtModModel& m, Field f, int index) { m.mutableField(f).index = index; }

// ---- serial interfaces ----

void showInterface(ExtModModel& m, const InterfaceRecord& r, Field type, Field baud, Field stop, Field parity) {
  // ChoiceOf turns the decoded record into list indices, and all four lists of one interface group
  // are set from that single choice.
  const InterfaceChoice c = ChoiceOf(r);
  choose(m, type, c.type);
  choose(m, baud, c.baud);
  choose(m, stop, c.stop);
  choose(m, parity, c.parity);
}

void readInterfaces(TDevice& d, ExtModModel& m) {
  // The first record is read at the slot number taken from the inputs. writeInterfaces later
  // writes to the same index.
  const Bytes first = ReadBlock(d, kParamInterface, static_cast<std::uint8_t>(m.inputs.slot), kInterfaceSize);
  showInterface(m, DecodeInterface(first.data(), static_cast<int>(first.size())), Field::cbInterface1,
                Field::cbBaud1, Field::cbStop1, Field::cbParity1);
  // A two-slot meter has only the first group. Any other kind also reads record 3 into the second
  // group.
  if (m.twoSlot) return;
  const Bytes second = ReadBlock(d, kParamInterface, 3, kInterfaceSize);
  showInterface(m, DecodeInterface(second.data(), static_cast<int>(second.size())), Field::cbInterface2,
                Field::cbBaud2, Field::cbStop2, Field::cbParity2);
}

// ---- GSM ----

Block82 readText(TDevice& d, std::uint8_t sub) {
  const Bytes b = ReadBlock(d, kParamModule, sub);
  return TextBlock(b.data(), static_cast<int>(b.size()));
}

// Word reads from the working copies, not from the module. Each reader therefore copies the
// timeouts block into c.timeouts before its showWord calls.
void showWord(ExtModModel& m, Field f, int word) { show(m, f, std::to_string(Word(m.copies, word))); }

// The firmware number goes back through the out parameter, so readGsm can pass it to
// readAddresses.
void readGsmStatus(TDevice& d, ExtModModel& m, int& firmware) {
  const std::string version = ReadVersionText(d, 0);
  firmware = FirmwareNumber(version);
  const std::string checksum = ReadVersionText(d, 2);
  const std::string reference = ReadVersionText(d, 1);
  // Version texts 0, 2 and 1 are the version, the checksum and a reference checksum. The status
  // line marks the checksum as correct only when the last two are equal.
  m.status = " Версия ПО: " + version + " (CRC=" + checksum + (reference == checksum ? " - верное)" : " - неверное)");
}

void readRadioAndAuth(TDevice& d, ExtModModel& m) {
  // The copy keeps the raw byte. Only the list falls back to index 0, for values of 5 and above.
  m.copies.radioMode = ReadBlock(d, kParamModule, kBlockRadioMode, 1)[0];
  choose(m, Field::cbGsmRadioMode, m.copies.radioMode < 5 ? m.copies.radioMode : 0);
  try {
    // The index is stored as the module byte plus one, and writeAuthMethod subtracts the one
    // again. For example, a module byte of 2 becomes list index 3, and a byte of 255 wraps to 0
    // through the uint8_t cast.
    m.copies.authIndex = static_cast<std::uint8_t>(ReadBlock(d, kParamModule, kBlockAuthMethod, 1)[0] + 1);
  } catch (const TDeviceException& e) {
    // A module without the authentication setting answers 3 ("Аргумент недоступен").
    if (e.Code != 3) throw;
    // Index 0 marks the setting as absent, and writeAuthMethod also falls back to it.
    m.copies.authIndex = 0;
  }
  // The same clamp as the radio mode: an index of 5 or more shows the first entry.
  choose(m, Field::cbAuthMethod, m.copies.authIndex < 5 ? m.copies.authIndex : 0);
}

void readAddresses(TDevice& d, ExtModModel& m, int firmware) {
  auto& c = m.copies;
  // The test uses the last two digits of the firmware number. For example, 312 gives 12 and the
  // addresses are read, while 305 gives 5 and all three are zeroed.
  if (firmware % 100 < 10) {
    // Module firmware x.00-x.09 has no addresses.
    c.netAddress = 0;
    c.logicalAddress = c.physicalAddress = 0;
  } else {
    c.netAddress = ReadBlock(d, kParamAddress, 0, 1)[0];
    // Sub-block 1 holds both 16-bit addresses: the logical one at byte 0 and the physical one at
    // byte 2, the same layout writeAddresses packs.
    const Bytes a = ReadBlock(d, kParamAddress, 1, 4);
    c.logicalAddress = U16At(a.data(), 0);
    c.physicalAddress = U16At(a.data(), 2);
  }
  // All three edits are filled in both branches, so firmware without addresses shows zeros rather
  // than stale text.
  show(m, Field::NetAdrEdit, std::to_string(c.netAddress));
  show(m, Field::LogAdrEdit, std::to_string(c.logicalAddress));
  show(m, Field::FizAdrEdit, std::to_string(c.physicalAddress));
}

void readGsm(TDevice& d, ExtModModel& m) {
  auto& c = m.copies;
  // These four boxes are set to fixed states on every read, not taken from the module.
  tick(m, Field::cbGsmCSD, false);
  tick(m, Field::cbGsmSMS, false);
  tick(m, Field::cbGsmGPRS, true);
  tick(m, Field::cbGsmROUTER, true);
  int firmware = 0;
  readGsmStatus(d, m, firmware);
  readRadioAndAuth(d, m);
  // The whole profile block is kept because writeGsm sends profile0 back whole, so bits this
  // dialog does not show return as they were read.
  const Bytes profile = ReadBlock(d, kParamModule, kBlockProfile0, kProfileSize);
  std::copy_n(profile.begin(), kProfileSize, c.profile0.begin());
  tick(m, Field::cbGsmEnableModem, ProfileBit(c, kBitModemCalls));
  tick(m, Field::cbGsmEnableRouter, ProfileBit(c, kBitRouting));
  readAddresses(d, m, firmware);
  const Bytes timeouts = ReadBlock(d, kParamModule, kBlockTimeouts, kTimeoutsSize);
  std::copy_n(timeouts.begin(), kTimeoutsSize, c.timeouts.begin());
  showWord(m, Field::GsmExchangeTimeoutEdit, kWordNoExchange);
  showWord(m, Field::GsmServerTimeoutEdit, kWordRestart);
  showWord(m, Field::GsmRepeatTimeoutEdit, kWordRetry);
  showWord(m, Field::MaxClientsEdit, kWordMaxClients);
  c.apn = readText(d, kBlockApn);
  show(m, Field::GsmApnEdit, Text82(c.apn));
  c.apnUser = readText(d, kBlockApnUser);
  show(m, Field::GsmApnUserEdit, Text82(c.apnUser));
  c.apnPassword = readText(d, kBlockApnPassword);
  show(m, Field::GsmApnPasswordEdit, Text82(c.apnPassword));
  // Most modules answer zeros here: that is no password to send back.
  m.apnPasswordPending = c.apnPassword[0] != 0;
  // The port also decides the server box: 0 means no TCP server.
  c.gsmTcpPort = U16At(ReadBlock(d, kParamModule, kBlockGsmPort, 2).data(), 0);
  show(m, Field::GsmServerPortEdit, std::to_string(c.gsmTcpPort));
  tick(m, Field::cbGsmServer, c.gsmTcpPort != 0);
  tick(m, Field::cbEnableNTP, ProfileBit(c, kBitNtp));
  // The NTP block holds the port word at bytes 0 to 1 and the host name text from byte 2 on.
  const Bytes ntp = ReadBlock(d, kParamModule, kBlockNtp, kNtpWriteSize);
  c.ntpPort = U16At(ntp.data(), 0);
  // The host name's byte 80 (byte 82 of the block) is the terminator, read or written.
  c.ntpHost = TextBlock(ntp.data() + 2, static_cast<int>(ntp.size()) - 2);
  show(m, Field::NTPServerEdit, Text82(c.ntpHost));
  show(m, Field::NTPPortEdit, std::to_string(c.ntpPort));
  // The byte is read as signed, so 254 becomes -2 before TimeZoneText formats it.
  c.timeZone = static_cast<std::int8_t>(ReadBlock(d, kParamModule, kBlockTimeZone, 1)[0]);
  show(m, Field::UTCEdit, TimeZoneText(c.timeZone));
  // The NTP sync words come from the same timeouts copy loaded above.
  showWord(m, Field::NTPSyncTimeEdit, kWordSyncPeriod);
  showWord(m, Field::NTPAboveTimeEdit, kWordCorrectAbove);
  showWord(m, Field::NTPBelowTimeEdit, kWordCorrectBelow);
}

// ---- Ethernet ----

void readEthernet(TDevice& d, ExtModModel& m) {
  auto& c = m.copies;
  // c.ethernet keeps the full block. validateEthernet overwrites the MAC, addresses and ports in
  // it, and writeEthernet compares it with what the module holds.
  const Bytes eth = ReadBlock(d, kParamModule, kBlockEthernet, kEthernetSize);
  std::copy_n(eth.begin(), kEthernetSize, c.ethernet.begin());
  show(m, Field::EthMacEdit, MacText(c.ethernet.data() + kEthMac));
  show(m, Field::EthIpEdit, IpText(c.ethernet.data() + kEthIp));
  show(m, Field::EthMaskEdit, IpText(c.ethernet.data() + kEthMask));
  show(m, Field::EthGateEdit, IpText(c.ethernet.data() + kEthGate));
  // The two arrays run in parallel: element i of each belongs to port i+1.
  const Field ports[] = {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit};
  const Field routes[] = {Field::cbRoute1, Field::cbRoute2, Field::cbRoute3, Field::cbRoute4};
  for (std::size_t i = 0; i < 4; ++i) {
    // Through the field's rule: the connection box follows the port.
    m.SetText(ports[i], std::to_string(U16At(c.ethernet.data(), kEthPorts + 2 * i)));
    // Bit i of the routing byte ticks route i+1. For example, 0x05 ticks routes 1 and 3. Only the
    // low four bits are shown, and writeEthernet keeps the high four as the module has them.
    tick(m, routes[i], (c.ethernet[kEthRoutes] >> i & 1) != 0);
  }
  // This kind shows only the no-exchange and restart words of the timeouts block.
  const Bytes timeouts = ReadBlock(d, kParamModule, kBlockTimeouts, kTimeoutsSize);
  std::copy_n(timeouts.begin(), kTimeoutsSize, c.timeouts.begin());
  showWord(m, Field::ExchangeTimeoutEdit, kWordNoExchange);
  showWord(m, Field::RecoverTimeoutEdit, kWordRestart);
}

// ---- Wi-Fi ----

void readWifiText(TDevice& d, ExtModModel& m, std::uint8_t sub, Block82& copy, Field f) {
  copy = readText(d, sub);
  show(m, f, Text82(copy));
}

void readJap(TDevice& d, ExtModModel& m) {
  auto& jap = m.copies.jap;
  // The copy is zero-filled first, so a shorter answer leaves its tail at 0 and a longer one is
  // cut to the copy's size.
  const Bytes b = ReadBlock(d, kParamModule, kBlockJap, kJapWriteSize);
  jap.fill(0);
  std::copy_n(b.begin(), std::min(b.size(), jap.size()), jap.begin());
  // The enable and automatic bits share the flags byte. validateJap later sets them again in a
  // zeroed copy.
  tick(m, Field::cbJAP, (jap[kJapFlags] & kFlagEnable) != 0);
  m.SetChecked(Field::rbAutoIPJAP, (jap[kJapFlags] & kFlagAutomatic) != 0);
  show(m, Field::macJAPEdit, MacText(jap.data() + kJapMac));
  show(m, Field::ipJAPEdit, IpText(jap.data() + kJapIp));
  show(m, Field::maskJAPEdit, IpText(jap.data() + kJapMask));
  show(m, Field::gwJAPEdit, IpText(jap.data() + kJapGate));
}

void readSap(TDevice& d, ExtModModel& m) {
  auto& sap = m.copies.sap;
  // The block is loaded the same way as in readJap: zero-filled, then as many bytes as fit.
  const Bytes b = ReadBlock(d, kParamModule, kBlockSap, kSapWriteSize);
  sap.fill(0);
  std::copy_n(b.begin(), std::min(b.size(), sap.size()), sap.begin());
  tick(m, Field::cbSAP, (sap[kSapFlags] & kFlagEnable) != 0);
  tick(m, Field::cbHideSAP, (sap[kSapFlags] & kFlagHidden) != 0);
  m.SetChecked(Field::rbAutoDHCPSAP, (sap[kSapFlags] & kFlagAutomatic) != 0);
  show(m, Field::ipSAPEdit, IpText(sap.data() + kSapIp));
  show(m, Field::maskSAPEdit, IpText(sap.data() + kSapMask));
  show(m, Field::gwSAPEdit, IpText(sap.data() + kSapGate));
  show(m, Field::chlSAPEdit, std::to_string(sap[kSapChannel]));
  // EncryptionIndex turns the module byte into a list index, and encryptionByte in the validation
  // code maps list indices 1 to 3 back to bytes 2 to 4.
  choose(m, Field::ecnSAPCombo, EncryptionIndex(sap[kSapEncryption]));
  show(m, Field::ip1DHCPSAPEdit, IpText(sap.data() + kSapDhcpFirst));
  show(m, Field::ip2DHCPSAPEdit, IpText(sap.data() + kSapDhcpLast));
}

void readWifi(TDevice& d, ExtModModel& m) {
  auto& c = m.copies;
  readJap(d, m);
  readWifiText(d, m, kBlockJapSsid, c.japSsid, Field::ssidJAPEdit);
  readWifiText(d, m, kBlockJapPassword, c.japPassword, Field::pswJAPEdit);
  // A password is marked pending only when the module answered with a non-empty text, so
  // writePassword sends nothing for an empty one.
  m.japPasswordPending = c.japPassword[0] != 0;
  readSap(d, m);
  readWifiText(d, m, kBlockSapSsid, c.sapSsid, Field::ssidSAPEdit);
  readWifiText(d, m, kBlockSapPassword, c.sapPassword, Field::pswSAPEdit);
  m.sapPasswordPending = c.sapPassword[0] != 0;
  // The TCP server block holds the port word at bytes 0 to 1, and the router and NetBIOS bits in
  // byte 2.
  const Bytes tcp = ReadBlock(d, kParamModule, kBlockTcpServer, kTcpServerSize);
  c.tcpServer.fill(0);
  std::copy_n(tcp.begin(), kTcpServerSize, c.tcpServer.begin());
  const std::uint16_t port = U16At(c.tcpServer.data(), 0);
  // A port of 0 means no server, so the box is cleared.
  tick(m, Field::cbServer, port != 0);
  show(m, Field::ServerPortEdit, std::to_string(port));
  tick(m, Field::cbRouter, (c.tcpServer[2] & kTcpRouter) != 0);
  tick(m, Field::cbNetbios, (c.tcpServer[2] & kTcpNetbios) != 0);
  // The NetBIOS block is read without a size. At most 15 bytes are kept, and the rest of the copy
  // stays 0.
  const Bytes name = ReadBlock(d, kParamModule, kBlockNetbios);
  c.netbios.fill(0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 15), c.netbios.begin());
  show(m, Field::NetbiosNameEdit, NetbiosText(c.netbios));
  // The timeouts are loaded after the other Wi-Fi blocks, just before the three words that depend
  // on them.
  const Bytes timeouts = ReadBlock(d, kParamModule, kBlockTimeouts, kTimeoutsSize);
  std::copy_n(timeouts.begin(), kTimeoutsSize, c.timeouts.begin());
  showWord(m, Field::ExchangeTimeoutWIFIEdit, kWordNoExchange);
  showWord(m, Field::RecoverTimeoutWIFIEdit, kWordRestart);
  showWord(m, Field::RepeateConnectWIFIEdit, kWordReconnect);
}

// The module kind picks the reader. Kinds with no case leave the model's fields as they were.
void readByKind(TDevice& d, ExtModModel& m) {
  switch (m.moduleCode) {
    case kModNone:
    case kModRsRf:
    case kModUnnamed: readInterfaces(d, m); break;
    case kModGsm:
      // An ordinary meter's GSM module is configured on the GSM page, not here.
      if (m.twoSlot) readGsm(d, m);
      // On a one-slot meter nothing is read for a GSM module.
      break;
    case kModEthernet: readEthernet(d, m); break;
    case kModWifi: readWifi(d, m); break;
    default: break;  // NB-IoT: configured by its own tool
  }
}

}  // namespace

// readComplete stays false while the envelope runs, and becomes true only when RunInEnvelope
// returns without throwing. WriteModule refuses to write until then.
void ReadModule(TDevice& device, ExtModModel& model, const TModuleLink& link) {
  model.readComplete = false;
  RunInEnvelope(device, model, link, kChannelRead, [&] { readByKind(device, model); });
  model.readComplete = true;
}

}  // namespace extmod
