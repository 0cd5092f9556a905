// The validation routine: every message in the order the fields are examined, the field
// each one focuses, and the blocks it rebuilds from the fields.
#include <gtest/gtest.h>

#include <functional>

#include "ExtModBlocks.h"
#include "ExtModOperations.h"

using namespace extmod;

namespace {

// GSM models get firmware 610, inside the two-slot range, and others get 365. Bytes 12 and 13
// carry the same code.
ExtModModel modelOf(int code) {
  DialogInputs in;
  in.descriptor.bytes[12] = in.descriptor.bytes[13] = static_cast<std::uint8_t>(code);
  in.meterFirmware = code == kModGsm ? 610 : 365;
  return ExtModModel(in);
}

// One expected failure: the field it focuses, its message, and the edit that clears it.
struct Step {
  Field focus;
  const char* message;
  std::function<void(ExtModModel&)> fix;
};

// Each failure in turn, fixed before the next validation; then validation passes.
void expectInOrder(ExtModModel& m, const std::vector<Step>& steps) {
  // Each step's failure must be the first one Validate meets. After its fix, the next validation
  // must stop at the next step, and after the last fix it must pass.
  for (const auto& s : steps) {
    try {
      Validate(m);
      // Reaching this line means Validate found nothing where a failure was expected.
      ADD_FAILURE() << "passed, expected " << s.message;
    } catch (const ValidationError& e) {
      EXPECT_EQ(std::string(e.what()), s.message);
      EXPECT_EQ(e.field, s.focus) << s.message;
    }
    s.fix(m);
  }
  EXPECT_NO_THROW(Validate(m));
}

// Builds a fix that types the given text into one field.
std::function<void(ExtModModel&)> type(Field f, std::string text) {
  return [f, text](ExtModModel& m) { m.SetText(f, text); };
}

// Returns Validate's message, or "passed" when it throws nothing.
std::string errorOf(ExtModModel& m) {
  try {
    Validate(m);
  } catch (const ValidationError& e) {
    return e.what();
  }
  return "passed";
}

}  // namespace

TEST(ExtModValidation, GsmPortsThenEveryValueThatDoesNotFitItsField) {
  ExtModModel m = modelOf(kModGsm);
  // Every value is out of range, so each field has its own failure waiting in turn.
  for (const auto& [f, t] : {std::pair<Field, const char*>{Field::NTPPortEdit, "70000"}, {Field::UTCEdit, "15"},
                             {Field::GsmExchangeTimeoutEdit, "65536"}, {Field::GsmServerTimeoutEdit, "-1"},
                             {Field::GsmRepeatTimeoutEdit, "99999999999"}, {Field::NTPSyncTimeEdit, "70000"},
                             {Field::NTPAboveTimeEdit, "70000"}, {Field::NTPBelowTimeEdit, "-5"},
                             {Field::MaxClientsEdit, "100"}, {Field::NetAdrEdit, "256"}, {Field::FizAdrEdit, "20000"},
                             {Field::LogAdrEdit, "-1"}})
    m.SetText(f, t);
  // Index 9 is refused and leaves -1, while the authentication list is set to -1 directly.
  m.SetIndex(Field::cbGsmRadioMode, 9);
  m.SetIndex(Field::cbAuthMethod, -1);
  // The GSM server port fails before any of the fields edited above, and typing 0 clears it. The
  // fixes sit at the ends of each range (+14, 65535, 99, 255, 16383), which shows that the bounds
  // are inclusive.
  expectInOrder(m, {
      {Field::GsmServerPortEdit, "Неверный номер порта TCP сервера", type(Field::GsmServerPortEdit, "0")},
      {Field::NTPPortEdit, "Неверный номер порта NTP сервера", type(Field::NTPPortEdit, "123")},
      {Field::UTCEdit, "Неверный часовой пояс (-12...+14)", type(Field::UTCEdit, "+14")},
      {Field::GsmExchangeTimeoutEdit, "Неверный таймаут отсутствия обмена (0...65535)",
       type(Field::GsmExchangeTimeoutEdit, "65535")},
      {Field::GsmServerTimeoutEdit, "Неверный таймаут перезапуска модема (0...65535)",
       type(Field::GsmServerTimeoutEdit, "0")},
      {Field::GsmRepeatTimeoutEdit, "Неверный таймаут повтора по ошибке (0...65535)",
       type(Field::GsmRepeatTimeoutEdit, "1")},
      {Field::NTPSyncTimeEdit, "Неверный таймаут синхронизации (0...65535)", type(Field::NTPSyncTimeEdit, "1")},
      {Field::NTPAboveTimeEdit, "Неверная разница во времени \"больше\" (0...65535)",
       type(Field::NTPAboveTimeEdit, "1")},
      {Field::NTPBelowTimeEdit, "Неверная разница во времени \"меньше\" (0...65535)",
       type(Field::NTPBelowTimeEdit, "1")},
      {Field::MaxClientsEdit, "Неверное число TCP-клиентов (0...99)", type(Field::MaxClientsEdit, "99")},
      {Field::NetAdrEdit, "Неверный сетевой адрес (0...255)", type(Field::NetAdrEdit, "255")},
      {Field::FizAdrEdit, "Неверный физический адрес (0...16383)", type(Field::FizAdrEdit, "16383")},
      {Field::LogAdrEdit, "Неверный логический адрес (0...16383)", type(Field::LogAdrEdit, "0")},
      {Field::cbGsmRadioMode, "Неверная технология радиодоступа", [](ExtModModel& x) { x.SetIndex(Field::cbGsmRadioMode, 4); }},
      {Field::cbAuthMethod, "Неверный метод проверки пароля", [](ExtModModel& x) { x.SetIndex(Field::cbAuthMethod, 4); }},
  });
  // Passing validation has stored the fixed values, range ends included, into the copies.
  EXPECT_EQ(m.copies.timeZone, 14);
  EXPECT_EQ(m.copies.netAddress, 255);
  EXPECT_EQ(m.copies.physicalAddress, 16383);
  EXPECT_EQ(Word(m.copies, kWordMaxClients), 99);
}

TEST(ExtModValidation, EthernetAddressesPortsAndTimeoutsRebuildTheBlock) {
  ExtModModel m = modelOf(kModEthernet);
  // A byte past the ports, set by hand, must come through the rebuilt block unchanged.
  m.copies.ethernet[26] = 0xF0;
  m.SetText(Field::EthMacEdit, "00:1A:2B:3C:4D");
  m.SetText(Field::EthIpEdit, "192.168.1");
  m.SetText(Field::EthMaskEdit, "255.255.255.0.");
  m.SetText(Field::EthGateEdit, "1..1.1");
  m.SetText(Field::Port2Edit, "65536");
  m.SetText(Field::ExchangeTimeoutEdit, "70000");
  m.SetText(Field::RecoverTimeoutEdit, "-1");
  expectInOrder(m, {
      {Field::EthMacEdit, "Неверный MAC-адрес", type(Field::EthMacEdit, "00-1a-2b-3c-4d-5e")},
      {Field::EthIpEdit, "Неверный IP-адрес", type(Field::EthIpEdit, "192.168.1.20")},
      {Field::EthMaskEdit, "Неверная маска подсети", type(Field::EthMaskEdit, "255.255.0.255")},
      {Field::EthGateEdit, "Неверный адрес шлюза", type(Field::EthGateEdit, "")},
      {Field::None, "Неверный номер порта", type(Field::Port2Edit, "502")},
      {Field::ExchangeTimeoutEdit, "Неверный таймаут отсутствия обмена (0...65535)",
       type(Field::ExchangeTimeoutEdit, "x")},
      {Field::RecoverTimeoutEdit, "Неверный таймаут перезапуска модуля (0...65535)",
       type(Field::RecoverTimeoutEdit, "65535")},
  });
  // 27 bytes: the MAC, the IP, the mask, the empty gateway as zeros, four little-endian ports with
  // 502 (0xF6 0x01) in port 2, and the 0xF0 kept from before.
  const std::array<std::uint8_t, 27> block{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 192, 168, 1, 20, 255, 255, 0, 255,
                                           0, 0, 0, 0, 0, 0, 0xF6, 0x01, 0, 0, 0, 0, 0xF0};
  EXPECT_EQ(m.copies.ethernet, block);
}

TEST(ExtModValidation, WifiJoinedAndOwnAccessPointFieldsInOrder) {
  ExtModModel m = modelOf(kModWifi);
  // 81 characters is one more than the 80 that the later fix shows are accepted.
  const std::string long81(81, 'x');
  m.SetChecked(Field::cbJAP, true);
  m.SetChecked(Field::rbManualIPJAP, true);
  m.SetText(Field::ssidJAPEdit, long81);
  m.SetText(Field::pswJAPEdit, long81);
  m.SetText(Field::macJAPEdit, "100:1:2:3:4:5");
  m.SetText(Field::ipJAPEdit, "x");
  m.SetText(Field::maskJAPEdit, "x");
  m.SetText(Field::gwJAPEdit, "x");
  m.SetChecked(Field::cbSAP, true);
  m.SetText(Field::ssidSAPEdit, long81);
  m.SetText(Field::pswSAPEdit, long81);
  m.SetIndex(Field::ecnSAPCombo, -1);
  m.SetText(Field::chlSAPEdit, "14");
  m.SetText(Field::ipSAPEdit, "x");
  m.SetText(Field::maskSAPEdit, "x");
  m.SetText(Field::gwSAPEdit, "x");
  m.SetChecked(Field::rbManualDHCPSAP, true);
  m.SetText(Field::ip1DHCPSAPEdit, "x");
  m.SetText(Field::ip2DHCPSAPEdit, "x");
  m.SetText(Field::ServerPortEdit, "65536");
  m.SetText(Field::ExchangeTimeoutWIFIEdit, "65536");
  m.SetText(Field::RecoverTimeoutWIFIEdit, "-2");
  m.SetText(Field::RepeateConnectWIFIEdit, "70000");
  // Joined-network fields come first, then the own access point, then the server port and
  // timeouts. The channel and the server port each need two fixes because empty text fails too,
  // and channel 0 is accepted.
  expectInOrder(m, {
      {Field::ssidJAPEdit, "Ошибка идентификатора беспроводной сети", type(Field::ssidJAPEdit, std::string(80, 'j'))},
      {Field::pswJAPEdit, "Ошибка пароля беспроводной сети", type(Field::pswJAPEdit, "jap-pass")},
      {Field::macJAPEdit, "Ошибка MAC-адреса точки доступа", type(Field::macJAPEdit, "1:2:3:4:5:6")},
      {Field::ipJAPEdit, "Ошибка IP-адреса", type(Field::ipJAPEdit, "192.168.4.2")},
      {Field::maskJAPEdit, "Ошибка маски", type(Field::maskJAPEdit, "255.255.255.0")},
      {Field::gwJAPEdit, "Ошибка шлюза", type(Field::gwJAPEdit, "192.168.4.1")},
      {Field::ssidSAPEdit, "Ошибка идентификатора беспроводной сети", type(Field::ssidSAPEdit, "Meter")},
      {Field::pswSAPEdit, "Ошибка пароля беспроводной сети", type(Field::pswSAPEdit, "sap-pass")},
      {Field::ecnSAPCombo, "Ошибка типа шифрования", [](ExtModModel& x) { x.SetIndex(Field::ecnSAPCombo, 0); }},
      {Field::chlSAPEdit, "Ошибка номера канала беспроводной сети", type(Field::chlSAPEdit, "")},
      {Field::chlSAPEdit, "Ошибка номера канала беспроводной сети", type(Field::chlSAPEdit, "0")},
      {Field::ipSAPEdit, "Ошибка IP-адреса", type(Field::ipSAPEdit, "10.0.0.1")},
      {Field::maskSAPEdit, "Ошибка маски", type(Field::maskSAPEdit, "255.0.0.0")},
      {Field::gwSAPEdit, "Ошибка шлюза", type(Field::gwSAPEdit, "10.0.0.254")},
      {Field::ip1DHCPSAPEdit, "Ошибка IP-адреса", type(Field::ip1DHCPSAPEdit, "0.0.0.0")},
      {Field::ip2DHCPSAPEdit, "Ошибка IP-адреса", type(Field::ip2DHCPSAPEdit, "")},
      {Field::ServerPortEdit, "Ошибка номера порта TCP-сервера", type(Field::ServerPortEdit, "")},
      {Field::ServerPortEdit, "Ошибка номера порта TCP-сервера", type(Field::ServerPortEdit, "65535")},
      {Field::ExchangeTimeoutWIFIEdit, "Неверный таймаут отсутствия обмена (0...65535)",
       type(Field::ExchangeTimeoutWIFIEdit, "")},
      {Field::RecoverTimeoutWIFIEdit, "Неверный таймаут перезапуска модуля (0...65535)",
       type(Field::RecoverTimeoutWIFIEdit, "1100")},
      {Field::RepeateConnectWIFIEdit, "Неверный таймаут повтора подключения (0...65535)",
       type(Field::RepeateConnectWIFIEdit, "30")},
  });
  // IP, mask, gateway and the MAC 1:2:3:4:5:6, then a flag byte of 0x01 with manual IP chosen; the
  // next test, with automatic IP, gets 0x02.
  const std::array<std::uint8_t, 20> jap{192, 168, 4, 2, 255, 255, 255, 0, 192, 168, 4, 1, 1, 2, 3, 4, 5, 6, 0x01, 0};
  EXPECT_EQ(m.copies.jap, jap);
  // Manual DHCP with no range at all is written as automatic; channel 0 is a channel.
  const std::array<std::uint8_t, 24> sap{10, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 254, 0, 0,
                                         0,  0, 0, 0, 0,   0, 0, 0, 0x03, 0};
  EXPECT_EQ(m.copies.sap, sap);
  // 65535 is written as 0xFF 0xFF, followed by 0x03 with both the server and router boxes on.
  EXPECT_EQ(m.copies.tcpServer, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0x03, 0}));
  // The 80-character SSID is stored whole.
  EXPECT_EQ(Text82(m.copies.japSsid), std::string(80, 'j'));
  EXPECT_EQ(Text82(m.copies.sapPassword), "sap-pass");
}

TEST(ExtModValidation, WifiBoxesOffTakeWhatTheyCanAndIgnoreTheRest) {
  ExtModModel m = modelOf(kModWifi);
  // Both boxes stay off, so the invalid texts typed into their fields do not stop validation.
  m.SetText(Field::ssidJAPEdit, std::string(81, 'x'));
  m.SetText(Field::pswJAPEdit, "kept");
  m.SetText(Field::macJAPEdit, "nonsense");
  m.SetText(Field::ipJAPEdit, "10.0.0.9");
  m.SetText(Field::maskJAPEdit, "bad");
  m.SetChecked(Field::cbHideSAP, true);
  m.SetIndex(Field::ecnSAPCombo, 0);
  m.SetText(Field::chlSAPEdit, "99");
  m.SetText(Field::ip1DHCPSAPEdit, "10.0.0.10");
  m.SetText(Field::NetbiosNameEdit, "A-VERY-LONG-MODULE-NAME  ");
  m.SetChecked(Field::cbRouter, false);
  EXPECT_EQ(errorOf(m), "passed");
  EXPECT_EQ(m.copies.japSsid[0], 0);  // too long: not copied
  EXPECT_EQ(Text82(m.copies.japPassword), "kept");
  const std::array<std::uint8_t, 20> jap{10, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0};
  EXPECT_EQ(m.copies.jap, jap);
  // The typed channel 99 is not taken, and the channel byte holds 6.
  EXPECT_EQ(m.copies.sap[kSapChannel], 6);
  EXPECT_EQ(m.copies.sap[kSapEncryption], 0);
  EXPECT_EQ(m.copies.sap[kSapFlags], 0x82);  // hidden although off; automatic DHCP
  // The DHCP range start is taken even though the box is off.
  EXPECT_EQ(m.copies.sap[kSapDhcpFirst], 10);
  // Trailing spaces are trimmed from the shown name, and the copy holds only its first 15
  // characters.
  EXPECT_EQ(m[Field::NetbiosNameEdit].text, "A-VERY-LONG-MODULE-NAME");
  EXPECT_EQ(std::string(m.copies.netbios.begin(), m.copies.netbios.begin() + 15), "A-VERY-LONG-MOD");
  // 10001 is 0x11 0x27, followed by 0x02 with the router box off, compared with 0x03 in the
  // previous test where it is on.
  EXPECT_EQ(m.copies.tcpServer, (std::array<std::uint8_t, 4>{0x11, 0x27, 0x02, 0}));
}

TEST(ExtModValidation, SerialInterfaceGroupsNeedEveryListChosen) {
  ExtModModel m = modelOf(kModRsRf);
  // Interface 1 is complete but interface 2 lacks a parity, so group 2 is the one reported.
  for (Field f : {Field::cbBaud1, Field::cbStop1, Field::cbParity1, Field::cbBaud2, Field::cbStop2}) m.SetIndex(f, 0);
  EXPECT_EQ(errorOf(m), "Неверные параметры дополнительного интерфейса 2");
  m.SetIndex(Field::cbParity2, 0);
  // With both groups incomplete, interface 1 is reported first.
  m.SetIndex(Field::cbStop1, -1);
  EXPECT_EQ(errorOf(m), "Неверные параметры дополнительного интерфейса 1");
  m.SetIndex(Field::cbStop1, 1);
  EXPECT_EQ(errorOf(m), "passed");
  // An NB-IoT model passes with only the fields it starts with.
  ExtModModel nbiot = modelOf(kModNbIot);
  EXPECT_EQ(errorOf(nbiot), "passed");
}
