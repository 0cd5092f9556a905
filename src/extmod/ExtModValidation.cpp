/*
 * Checks the dialog's fields for the current module kind before a write, and for Ethernet and
 * Wi-Fi packs them into the working copies. Validate dispatches on moduleCode. Every validator
 * throws a ValidationError that names the field and message at the first bad value, so later
 * checks are not reached. The serial and GSM checks only read fields. Ethernet rebuilds its MAC,
 * addresses and ports inside c.ethernet. Wi-Fi first zeroes its blocks and then refills them, and
 * whether a field must be valid depends on whether that access point is enabled and automatic.
 */
#include <string>

#include "Cp1251.h"
#include "ExtModBlocks.h"
#include "ExtModFieldRules.h"
#include "ExtModOperations.h"
#include "ExtModParsers.h"

namespace extmod {

namespace {

// This is the limit on cp1251 bytes for a Wi-Fi text, checked before TextField82 builds the block.
constexpr std::size_t kTextMax = 80;

// Being marked noreturn, the helper can end a branch without a following return.
[[noreturn]] void fail(Field f, const char* message) { throw ValidationError(f, message); }

const std::string& text(const ExtModModel& m, Field f) { return m[f].text; }

// A timeout edit whose value is used at write time with a fallback for "no number": a
// number outside 0..65535 would be cut to 16 bits, so it is refused.
void checkTimeout(const ExtModModel& m, Field f, const char* message) {
  // The second argument is the fallback, as in the GSM table loop, so an edit with no number
  // passes here.
  if (!FieldValue(text(m, f), 0, 0, 65535)) fail(f, message);
}

// ---- serial interfaces ----

bool groupComplete(const ExtModModel& m, Field baud, Field stop, Field parity) {
  // An index below zero means no selection. The type list is not checked.
  return m[baud].index >= 0 && m[stop].index >= 0 && m[parity].index >= 0;
}

void validateInterfaces(const ExtModModel& m) {
  // A two-slot meter has one group, so its message carries no number.
  if (m.twoSlot) {
    if (!groupComplete(m, Field::cbBaud1, Field::cbStop1, Field::cbParity1))
      fail(Field::None, "Неверные параметры дополнительного интерфейса");
    return;
  }
  if (!groupComplete(m, Field::cbBaud1, Field::cbStop1, Field::cbParity1))
    fail(Field::None, "Неверные параметры дополнительного интерфейса 1");
  if (!groupComplete(m, Field::cbBaud2, Field::cbStop2, Field::cbParity2))
    fail(Field::None, "Неверные параметры дополнительного интерфейса 2");
}

// ---- GSM ----

void validateGsm(const ExtModModel& m) {
  // ParseNumber gives a negative value for text that is not a number or is above the limit. For
  // example, "70000" fails.
  if (ParseNumber(text(m, Field::GsmServerPortEdit), 65535) < 0)
    fail(Field::GsmServerPortEdit, "Неверный номер порта TCP сервера");
  if (ParseNumber(text(m, Field::NTPPortEdit), 65535) < 0) fail(Field::NTPPortEdit, "Неверный номер порта NTP сервера");
  // The other number fields hold a value that fits unless the person typed one that does not.
  for (const NumberField* n = GsmNumberFieldsBegin(); n != GsmNumberFieldsEnd(); ++n)
    if (!FieldValue(text(m, n->field), n->fallback, n->min, n->max)) fail(n->field, n->message);
  // A list left without a choice (a file brought an index it does not have) would send a
  // value nobody chose.
  if (m[Field::cbGsmRadioMode].index < 0) fail(Field::cbGsmRadioMode, "Неверная технология радиодоступа");
  // The list index, not its text, is what the write uses, so -1 must be refused here.
  if (m[Field::cbAuthMethod].index < 0) fail(Field::cbAuthMethod, "Неверный метод проверки пароля");
}

// ---- Ethernet ----

void parseInto(std::uint8_t* at, const Ip& ip) { std::copy(ip.begin(), ip.end(), at); }

// The fields are packed into c.ethernet as they pass. A throw part-way leaves the earlier parts
// already updated.
void validateEthernet(ExtModModel& m) {
  auto& eth = m.copies.ethernet;
  Mac mac;
  if (!ParseMac(text(m, Field::EthMacEdit), mac)) fail(Field::EthMacEdit, "Неверный MAC-адрес");
  std::copy(mac.begin(), mac.end(), eth.begin() + kEthMac);
  const std::pair<Field, const char*> addresses[] = {{Field::EthIpEdit, "Неверный IP-адрес"},
                                                    {Field::EthMaskEdit, "Неверная маска подсети"},
                                                    {Field::EthGateEdit, "Неверный адрес шлюза"}};
  // The IP, mask and gateway go into consecutive 4-byte slots from kEthIp, at offsets 0, 4 and 8.
  std::size_t at = kEthIp;
  for (const auto& [field, message] : addresses) {
    Ip ip;
    if (!ParseIp(text(m, field), ip)) fail(field, message);
    parseInto(eth.data() + at, ip);
    at += 4;
  }
  std::size_t port = kEthPorts;
  for (Field f : {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit}) {
    const int value = ParseNumber(text(m, f), 65535);
    // The port error names no field, so no single edit is singled out.
    if (value < 0) fail(Field::None, "Неверный номер порта");
    PutU16(eth.data(), port, static_cast<std::uint16_t>(value));
    port += 2;
  }
  // The timeouts are only checked here. writeEthernet parses them itself, with a fallback of 10.
  checkTimeout(m, Field::ExchangeTimeoutEdit, "Неверный таймаут отсутствия обмена (0...65535)");
  checkTimeout(m, Field::RecoverTimeoutEdit, "Неверный таймаут перезапуска модуля (0...65535)");
}

// ---- Wi-Fi ----

struct WifiTexts {
  // A pair of fields and the working copies their texts go into.
  Field ssid, password;
  Block82 *ssidCopy, *passwordCopy;
};

// A text of at most 80 characters in cp1251; empty optional when too long.
std::optional<Block82> wifiText(const ExtModModel& m, Field f) {
  // The limit counts cp1251 bytes, not UTF-8 bytes. So 80 Cyrillic letters, which take 160 bytes
  // in UTF-8, still pass. Text that does not convert is refused too.
  const auto bytes = utf8ToCp1251(text(m, f));
  if (!bytes || bytes->size() > kTextMax) return std::nullopt;
  return TextField82(text(m, f));
}

// A bad text fails only when strict. Otherwise the copy is left as validateWifi zeroed it.
void copyTexts(const ExtModModel& m, const WifiTexts& t, bool strict) {
  const auto ssid = wifiText(m, t.ssid);
  if (!ssid && strict) fail(t.ssid, "Ошибка идентификатора беспроводной сети");
  if (ssid) *t.ssidCopy = *ssid;
  const auto password = wifiText(m, t.password);
  if (!password && strict) fail(t.password, "Ошибка пароля беспроводной сети");
  if (password) *t.passwordCopy = *password;
}

// An address field: strict ones fail with their message, the others give zeros.
void address(const ExtModModel& m, Field f, std::uint8_t* at, bool strict, const char* message) {
  Ip ip;
  if (!ParseIp(text(m, f), ip) && strict) fail(f, message);
  parseInto(at, ip);
}

// The three addresses fill at, at+4 and at+8.
void addressTriple(const ExtModModel& m, Field ip, Field mask, Field gate, std::uint8_t* at, bool strict) {
  address(m, ip, at, strict, "Ошибка IP-адреса");
  address(m, mask, at + 4, strict, "Ошибка маски");
  address(m, gate, at + 8, strict, "Ошибка шлюза");
}

void validateJap(ExtModModel& m) {
  auto& jap = m.copies.jap;
  // The flags are ORed into a block validateWifi has just zeroed, so a cleared box leaves its bit
  // clear.
  const bool on = m[Field::cbJAP].checked;
  const bool automatic = m[Field::rbAutoIPJAP].checked;
  if (on) jap[kJapFlags] |= kFlagEnable;
  copyTexts(m, {Field::ssidJAPEdit, Field::pswJAPEdit, &m.copies.japSsid, &m.copies.japPassword}, on);
  Mac mac;
  // A bad MAC stops the write only when the station is enabled.
  if (!ParseMac(text(m, Field::macJAPEdit), mac) && on)
    fail(Field::macJAPEdit, "Ошибка MAC-адреса точки доступа");
  std::copy(mac.begin(), mac.end(), jap.begin() + kJapMac);
  if (automatic) jap[kJapFlags] |= kFlagAutomatic;
  // Fixed addresses are required only when the station is on and not automatic.
  addressTriple(m, Field::ipJAPEdit, Field::maskJAPEdit, Field::gwJAPEdit, jap.data() + kJapIp, on && !automatic);
}

// List indices 1 to 3 become bytes 2 to 4, and every other index becomes 0. For example, index 2
// gives byte 3.
std::uint8_t encryptionByte(int index) { return index >= 1 && index <= 3 ? static_cast<std::uint8_t>(index + 1) : 0; }

void validateSap(ExtModModel& m) {
  auto& sap = m.copies.sap;
  const bool on = m[Field::cbSAP].checked;
  const bool automatic = m[Field::rbAutoDHCPSAP].checked;
  if (m[Field::cbHideSAP].checked) sap[kSapFlags] |= kFlagHidden;
  if (on) sap[kSapFlags] |= kFlagEnable;
  copyTexts(m, {Field::ssidSAPEdit, Field::pswSAPEdit, &m.copies.sapSsid, &m.copies.sapPassword}, on);
  const int encryption = m[Field::ecnSAPCombo].index;
  if (on && encryption < 0) fail(Field::ecnSAPCombo, "Ошибка типа шифрования");
  sap[kSapEncryption] = encryptionByte(encryption);
  // The fallback 14 lies outside 0 to 13. So text with no number fails when the access point is
  // on, and stores channel 6 when it is off.
  const std::int64_t channel = IntegerOr(text(m, Field::chlSAPEdit), 14);
  const bool channelFits = channel >= 0 && channel <= 13;
  if (on && !channelFits) fail(Field::chlSAPEdit, "Ошибка номера канала беспроводной сети");
  sap[kSapChannel] = static_cast<std::uint8_t>(channelFits ? channel : 6);
  // The access point's own addresses are required whenever it is on, whether or not DHCP is
  // automatic.
  addressTriple(m, Field::ipSAPEdit, Field::maskSAPEdit, Field::gwSAPEdit, sap.data() + kSapIp, on);
  if (automatic) sap[kSapFlags] |= kFlagAutomatic;
  // The DHCP range is required only when the access point is on and the range is not automatic.
  const bool strictRange = on && !automatic;
  address(m, Field::ip1DHCPSAPEdit, sap.data() + kSapDhcpFirst, strictRange, "Ошибка IP-адреса");
  address(m, Field::ip2DHCPSAPEdit, sap.data() + kSapDhcpLast, strictRange, "Ошибка IP-адреса");
  // No range at all: the module hands out addresses on its own.
  if (std::all_of(sap.begin() + kSapDhcpFirst, sap.begin() + kSapDhcpLast + 4, [](std::uint8_t b) { return b == 0; }))
    sap[kSapFlags] |= kFlagAutomatic;
}

void validateTcpServer(ExtModModel& m) {
  // The fallback 65536 makes text with no number fail the range check. Port 0 passes.
  const std::int64_t port = IntegerOr(text(m, Field::ServerPortEdit), 65536);
  if (port < 0 || port > 65535) fail(Field::ServerPortEdit, "Ошибка номера порта TCP-сервера");
  PutU16(m.copies.tcpServer.data(), 0, static_cast<std::uint16_t>(port));
  if (m[Field::cbRouter].checked) m.copies.tcpServer[2] |= kTcpRouter;
  if (m[Field::cbNetbios].checked) m.copies.tcpServer[2] |= kTcpNetbios;
}

void validateNetbios(ExtModModel& m) {
  // Trailing spaces are trimmed, and the trimmed text is put back into the field.
  std::string name = text(m, Field::NetbiosNameEdit);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  m.mutableField(Field::NetbiosNameEdit).text = name;
  // A name that does not convert to cp1251 becomes empty, which leaves the copy all spaces.
  const std::string bytes = utf8ToCp1251(name).value_or("");
  auto& copy = m.copies.netbios;
  // The name is padded with spaces to 15 bytes and ended by a 0 at byte 15. For example, "METER"
  // becomes 5 letters, 10 spaces and a 0. Longer names are cut at 15 bytes.
  copy.fill(' ');
  copy[15] = 0;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 15), copy.begin());
}

void validateWifi(ExtModModel& m) {
  auto& c = m.copies;
  // The blocks are cleared before the validators run, because those only OR flags in and fill what
  // the fields hold.
  for (Block82* t : {&c.japSsid, &c.japPassword, &c.sapSsid, &c.sapPassword}) t->fill(0);
  c.jap.fill(0);
  c.sap.fill(0);
  c.tcpServer.fill(0);
  validateJap(m);
  validateSap(m);
  validateTcpServer(m);
  validateNetbios(m);
  // The Wi-Fi timeouts are only checked. writeWifi parses them with its own fallbacks.
  checkTimeout(m, Field::ExchangeTimeoutWIFIEdit, "Неверный таймаут отсутствия обмена (0...65535)");
  checkTimeout(m, Field::RecoverTimeoutWIFIEdit, "Неверный таймаут перезапуска модуля (0...65535)");
  checkTimeout(m, Field::RepeateConnectWIFIEdit, "Неверный таймаут повтора подключения (0...65535)");
}

}  // namespace

// The dispatch has the same kind groups as reading and writing. Kinds with no case pass unchecked.
void Validate(ExtModModel& model) {
  switch (model.moduleCode) {
    case kModNone:
    case kModRsRf:
    case kModUnnamed: validateInterfaces(model); break;
    case kModGsm: validateGsm(model); break;
    case kModEthernet: validateEthernet(model); break;
    case kModWifi: validateWifi(model); break;
    default: break;
  }
}

}  // namespace extmod
