// Write: the working copies back into the module, by module kind, inside one password
// access that ends with the sequence.
#include <stdexcept>

#include "ExtModExchange.h"
#include "ExtModOperations.h"
#include "ExtModParsers.h"
#include "PasswordScramble.h"

namespace extmod {

namespace {

// Copies a raw range into a new Bytes for WriteBlock.
Bytes bytesOf(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }

// ---- serial interfaces ----

void writeInterface(TDevice& d, TModuleAccess& access, std::uint8_t index, const InterfaceChoice& choice) {
  // The record is read back first, so a write happens only when the new bytes differ from the
  // module's.
  const Bytes b = ReadBlock(d, kParamInterface, index, kInterfaceSize);
  const InterfaceRecord current = DecodeInterface(b.data(), static_cast<int>(b.size()));
  const InterfaceRecord next = RecordFrom(current, choice);
  if (next.bytes == current.bytes) return;
  // Require is asked only once a write is certain, so an unchanged interface needs no password
  // access.
  access.Require(kNeedAny);
  WriteBlock(d, kParamInterface, index, bytesOf(next.bytes.data(), next.bytes.size()));
}

// Only baud, stop and parity come from the lists. The type is left at InterfaceChoice's default,
// and RecordFrom builds the record from the current one.
InterfaceChoice choiceOf(const ExtModModel& m, Field baud, Field stop, Field parity) {
  InterfaceChoice c;
  c.baud = m[baud].index;
  c.stop = m[stop].index;
  c.parity = m[parity].index;
  return c;
}

void writeInterfaces(TDevice& d, ExtModModel& m, TModuleAccess& access) {
  // The record indices are the same as in readInterfaces: the input slot, then 3 on a one-slot
  // meter.
  writeInterface(d, access, static_cast<std::uint8_t>(m.inputs.slot),
                 choiceOf(m, Field::cbBaud1, Field::cbStop1, Field::cbParity1));
  if (!m.twoSlot) writeInterface(d, access, 3, choiceOf(m, Field::cbBaud2, Field::cbStop2, Field::cbParity2));
}

// ---- passwords ----

// A password block goes out only when its field was typed into, read or loaded since its
// last write, and holds a password: otherwise the module keeps the one it has. Once
// sent, field and copy are emptied.
void writePassword(TDevice& d, ExtModModel& m, std::uint8_t sub, Field field, Block82& copy, bool& pending,
                   std::uint8_t constant) {
  // The password is skipped unless it is pending and its copy starts with a non-zero byte.
  if (!pending || copy[0] == 0) return;
  // The text is copied into a zero-filled block of the scrambler's size. It is then scrambled with
  // the first 8 characters of the serial, which the caller must have read into the copies, and a
  // constant that differs per password.
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  const Bytes wire = TextWire(copy);
  std::copy(wire.begin(), wire.end(), block.begin());
  const auto scrambled = gsm_password::Scramble(block, m.copies.serial.substr(0, 8), constant);
  WriteBlock(d, kParamModule, sub, bytesOf(scrambled.data(), scrambled.size()));
  // Clearing the copy, the field and the flag keeps a later write from sending the same password
  // again.
  copy.fill(0);
  m.mutableField(field).text.clear();
  pending = false;
}

// ---- GSM ----

// The module's own limits, applied to the copy (the fields keep what was typed).
void clampTimeouts(WorkingCopies& c) {
  // For example, a retry of 30 becomes 60. A no-exchange or restart value of 5 becomes 10, while 0
  // is kept. A correction-above of 0 becomes 1. A correction-below of 3 with above at 5 becomes 5.
  if (Word(c, kWordRetry) < 60) SetWord(c, kWordRetry, 60);
  for (int w : {kWordNoExchange, kWordRestart})
    if (Word(c, w) >= 1 && Word(c, w) <= 9) SetWord(c, w, 10);
  if (Word(c, kWordCorrectAbove) == 0) SetWord(c, kWordCorrectAbove, 1);
  if (Word(c, kWordCorrectBelow) < Word(c, kWordCorrectAbove)) SetWord(c, kWordCorrectBelow, Word(c, kWordCorrectAbove));
}

void writeAuthMethod(TDevice& d, ExtModModel& m) {
  try {
    WriteBlock(d, kParamModule, kBlockAuthMethod, {static_cast<std::uint8_t>(m.copies.authIndex - 1)});
  } catch (const TDeviceException& e) {
    // A module without the authentication setting answers 3: "-" it is.
    if (e.Code != 3) throw;
    // The copy and the list both fall back to index 0.
    m.copies.authIndex = 0;
    m.mutableField(Field::cbAuthMethod).index = 0;
  }
}

void writeAddresses(TDevice& d, ExtModModel& m, int firmware) {
  auto& c = m.copies;
  // This is the same firmware test as on reading, so module firmware without addresses gets no
  // address writes.
  if (firmware % 100 < 10) {
    // Emptied: their rules store 0 and show it.
    for (Field f : {Field::NetAdrEdit, Field::FizAdrEdit, Field::LogAdrEdit}) m.SetText(f, std::string());
    return;
  }
  // The packing is the same as readAddresses: one byte at sub-block 0, and two words at sub-block
  // 1.
  WriteBlock(d, kParamAddress, 0, {c.netAddress});
  Bytes both(4);
  PutU16(both.data(), 0, c.logicalAddress);
  PutU16(both.data(), 2, c.physicalAddress);
  WriteBlock(d, kParamAddress, 1, both);
}

void writeGsm(TDevice& d, ExtModModel& m, TModuleAccess& access) {
  auto& c = m.copies;
  // The firmware is read again from the module being written, and is later used for the address
  // test.
  const int firmware = FirmwareNumber(ReadVersionText(d, 0));
  // Access comes first, before the serial is read and before any write.
  access.Require(kNeedMain);
  c.serial = ReadSerial(d);
  WriteBlock(d, kParamModule, kBlockRadioMode, {c.radioMode});
  writeAuthMethod(d, m);
  // Clamping changes only the copy before the timeouts block is sent.
  clampTimeouts(c);
  WriteBlock(d, kParamModule, kBlockTimeouts, bytesOf(c.timeouts.data(), c.timeouts.size()));
  WriteBlock(d, kParamModule, kBlockApn, TextWire(c.apn));
  WriteBlock(d, kParamModule, kBlockApnUser, TextWire(c.apnUser));
  writePassword(d, m, kBlockApnPassword, Field::GsmApnPasswordEdit, c.apnPassword, m.apnPasswordPending,
                gsm_password::kApnPassword);
  Bytes port(2);
  PutU16(port.data(), 0, c.gsmTcpPort);
  WriteBlock(d, kParamModule, kBlockGsmPort, port);
  Bytes ntp(2);
  PutU16(ntp.data(), 0, c.ntpPort);
  // The NTP block is rebuilt as the port word followed by the host text.
  const Bytes host = TextWire(c.ntpHost);
  ntp.insert(ntp.end(), host.begin(), host.end());
  WriteBlock(d, kParamModule, kBlockNtp, ntp);
  WriteBlock(d, kParamModule, kBlockTimeZone, {static_cast<std::uint8_t>(c.timeZone)});
  // The field is refreshed from the zone just written.
  m.mutableField(Field::UTCEdit).text = TimeZoneText(c.timeZone);
  WriteBlock(d, kParamModule, kBlockProfile0, bytesOf(c.profile0.data(), kProfileSize));
  // The addresses go last, because on firmware without addresses this step empties the three
  // address edits.
  writeAddresses(d, m, firmware);
}

// ---- Ethernet ----

void writeEthernet(TDevice& d, ExtModModel& m, TModuleAccess& access) {
  auto& c = m.copies;
  // The module's current block serves both for the comparison below and as the source of the
  // routing byte's high bits.
  const Bytes current = ReadBlock(d, kParamModule, kBlockEthernet, kEthernetSize);
  const Field ports[] = {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit};
  const Field routes[] = {Field::cbRoute1, Field::cbRoute2, Field::cbRoute3, Field::cbRoute4};
  // Bits 4-7 of the routing byte are not the dialog's: they go back as the module has them.
  std::uint8_t routing = current[kEthRoutes] & 0xF0;
  for (std::size_t i = 0; i < 4; ++i) {
    PutU16(c.ethernet.data(), kEthPorts + 2 * i, static_cast<std::uint16_t>(ParseNumber(m[ports[i]].text, 65535)));
    // For example, routes 1 and 3 ticked with a module byte of 0xA0 give 0xA5.
    if (m[routes[i]].checked) routing = static_cast<std::uint8_t>(routing | 1u << i);
  }
  c.ethernet[kEthRoutes] = routing;
  // The block is written only when it differs. The compared copy also holds the MAC and addresses
  // packed by validateEthernet.
  if (!std::equal(c.ethernet.begin(), c.ethernet.end(), current.begin())) {
    access.Require(kNeedMain);
    WriteBlock(d, kParamModule, kBlockEthernet, bytesOf(c.ethernet.data(), c.ethernet.size()));
  }
  // The timeouts are reread from the module, so the words this page does not show go back
  // unchanged.
  const Bytes timeouts = ReadBlock(d, kParamModule, kBlockTimeouts, kTimeoutsSize);
  std::copy_n(timeouts.begin(), kTimeoutsSize, c.timeouts.begin());
  const auto exchange = static_cast<std::uint16_t>(IntegerOr(m[Field::ExchangeTimeoutEdit].text, 10));
  const auto restart = static_cast<std::uint16_t>(IntegerOr(m[Field::RecoverTimeoutEdit].text, 10));
  // If both words already match, the function returns before Require, and the timeouts need no
  // access.
  if (exchange == Word(c, kWordNoExchange) && restart == Word(c, kWordRestart)) return;
  SetWord(c, kWordNoExchange, exchange);
  SetWord(c, kWordRestart, restart);
  access.Require(kNeedMain);
  WriteBlock(d, kParamModule, kBlockTimeouts, bytesOf(c.timeouts.data(), c.timeouts.size()));
}

// ---- Wi-Fi ----

void writeWifi(TDevice& d, ExtModModel& m, TModuleAccess& access) {
  auto& c = m.copies;
  // Wi-Fi always takes access and always writes every block.
  access.Require(kNeedMain);
  c.serial = ReadSerial(d);
  WriteBlock(d, kParamModule, kBlockJapSsid, TextWire(c.japSsid));
  writePassword(d, m, kBlockJapPassword, Field::pswJAPEdit, c.japPassword, m.japPasswordPending,
                gsm_password::kJapPassword);
  WriteBlock(d, kParamModule, kBlockSapSsid, TextWire(c.sapSsid));
  writePassword(d, m, kBlockSapPassword, Field::pswSAPEdit, c.sapPassword, m.sapPasswordPending,
                gsm_password::kSapPassword);
  WriteBlock(d, kParamModule, kBlockJap, bytesOf(c.jap.data(), kJapWriteSize));
  WriteBlock(d, kParamModule, kBlockSap, bytesOf(c.sap.data(), kSapWriteSize));
  WriteBlock(d, kParamModule, kBlockTcpServer, bytesOf(c.tcpServer.data(), kTcpServerSize));
  WriteBlock(d, kParamModule, kBlockNetbios, bytesOf(c.netbios.data(), kNetbiosWriteSize));
  // The fallbacks for text with no number are 60, 1100 and 30.
  SetWord(c, kWordNoExchange, static_cast<std::uint16_t>(IntegerOr(m[Field::ExchangeTimeoutWIFIEdit].text, 60)));
  SetWord(c, kWordRestart, static_cast<std::uint16_t>(IntegerOr(m[Field::RecoverTimeoutWIFIEdit].text, 1100)));
  SetWord(c, kWordReconnect, static_cast<std::uint16_t>(IntegerOr(m[Field::RepeateConnectWIFIEdit].text, 30)));
  WriteBlock(d, kParamModule, kBlockTimeouts, bytesOf(c.timeouts.data(), c.timeouts.size()));
  // The module restarts and takes the new settings.
  d.WriteParam(kParamModule, kBlockRestart, 0, 0, nullptr);
}

void writeByKind(TDevice& d, ExtModModel& m) {
  // Each writer calls Require before its first write, and Close ends the access once the kind's
  // writes are done.
  TModuleAccess access(d, m);
  switch (m.moduleCode) {
    case kModNone:
    case kModRsRf:
    case kModUnnamed: writeInterfaces(d, m, access); break;
    case kModGsm:
      if (m.twoSlot) writeGsm(d, m, access);
      break;
    case kModEthernet: writeEthernet(d, m, access); break;
    case kModWifi: writeWifi(d, m, access); break;
    default: break;
  }
  access.Close();
}

}  // namespace

void WriteModule(TDevice& device, ExtModModel& model, const TModuleLink& link) {
  // A write is refused before a completed read. Validation runs before the envelope opens, so bad
  // fields stop the write before the device is touched.
  if (!model.readComplete) throw std::runtime_error(kNoReadYet);
  Validate(model);
  RunInEnvelope(device, model, link, kChannelRead, [&] { writeByKind(device, model); });
}

}  // namespace extmod
