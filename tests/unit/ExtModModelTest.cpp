// The module dialog's model: what it is opened for, the form's defaults, and the field
// rules that keep the working copies current as the person edits.
#include <gtest/gtest.h>

#include "ExtModBlocks.h"
#include "ExtModModel.h"

using namespace extmod;

namespace {

// Builds dialog inputs whose descriptor holds the configured module code in byte 12 and the
// installed code in byte 13. Firmware 365 lies outside the 600–649 two-slot range, and slot 2 is
// the value a one-slot meter is forced to.
DialogInputs inputsFor(int configured, int installed, int firmware = 365, int slot = 2) {
  DialogInputs in;
  in.descriptor.bytes[12] = static_cast<std::uint8_t>(configured);
  in.descriptor.bytes[13] = static_cast<std::uint8_t>(installed);
  in.meterFirmware = firmware;
  in.slot = slot;
  return in;
}

// GSM models get firmware 610, which is inside the two-slot range, while every other code gets
// 365. Both descriptor bytes carry the same code, so the model reads the same code whichever byte
// it uses.
ExtModModel modelOf(int code) { return ExtModModel(inputsFor(code, code, code == kModGsm ? 610 : 365)); }

// Runs f and returns the message of the std::exception it throws, or "no error" when it returns
// normally. This lets a test compare a constructor's failure by its text.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(ExtModModel, ModuleCodeComesFromInstalledByteOnTwoSlotMetersElseConfigured) {
  // Firmware 365 makes this a one-slot meter, so the configured byte 12 (3) wins over the
  // installed byte 13 (4).
  EXPECT_EQ(ExtModModel(inputsFor(3, 4, 365)).moduleCode, 3);
  EXPECT_FALSE(ExtModModel(inputsFor(3, 4, 365)).twoSlot);
  // Firmware 612 falls in the two-slot range, so the code comes from the installed byte 13 (4) and
  // the channel follows the slot that was passed in, 3.
  const ExtModModel two(inputsFor(3, 4, 612, 3));
  EXPECT_EQ(two.moduleCode, 4);
  EXPECT_TRUE(two.twoSlot);
  EXPECT_EQ(two.channel, 3);
  // An ordinary meter has one slot, whatever was passed.
  EXPECT_EQ(ExtModModel(inputsFor(1, 1, 365, 3)).inputs.slot, 2);
  EXPECT_EQ(ExtModModel(inputsFor(1, 1, 365, 3)).channel, 2);
  // Code 7 is unknown and throws from the constructor. On the two-slot meter (600) it is the
  // installed byte 9 that is checked and refused, even though the configured byte 1 is known.
  EXPECT_EQ(errorOf([] { ExtModModel m(inputsFor(7, 7, 365)); }), "Неизвестный модуль расширения");
  EXPECT_EQ(errorOf([] { ExtModModel m(inputsFor(1, 9, 600)); }), "Неизвестный модуль расширения");
}

TEST(ExtModModel, FormDefaultsDoNotReachTheWorkingCopies) {
  const ExtModModel m = modelOf(kModWifi);
  // The texts the form starts with. Several are empty, and Port1Edit, Port4Edit and both Ethernet
  // timeouts start at "0".
  const std::pair<Field, const char*> texts[] = {
      {Field::NTPServerEdit, "pool.ntp.org"}, {Field::NTPPortEdit, "123"},   {Field::UTCEdit, "+3"},
      {Field::GsmExchangeTimeoutEdit, "60"},  {Field::GsmServerTimeoutEdit, "1800"},
      {Field::GsmRepeatTimeoutEdit, "300"},   {Field::NTPSyncTimeEdit, "24"}, {Field::NTPAboveTimeEdit, "1"},
      {Field::NTPBelowTimeEdit, "60"},        {Field::MaxClientsEdit, "1"},   {Field::GsmServerPortEdit, ""},
      {Field::NetAdrEdit, ""},                {Field::Port1Edit, "0"},        {Field::Port4Edit, "0"},
      {Field::ExchangeTimeoutEdit, "0"},      {Field::RecoverTimeoutEdit, "0"}, {Field::chlSAPEdit, "1"},
      {Field::ServerPortEdit, "10001"},       {Field::ExchangeTimeoutWIFIEdit, "60"},
      {Field::RecoverTimeoutWIFIEdit, "1100"}, {Field::RepeateConnectWIFIEdit, "30"}, {Field::NetbiosNameEdit, ""},
  };
  // The field number is streamed into the failure message, so a failing row names its field.
  for (const auto& [field, text] : texts) EXPECT_EQ(m[field].text, text) << static_cast<int>(field);
  for (Field f : {Field::cbServer, Field::cbRouter, Field::cbNetbios, Field::rbAutoIPJAP, Field::rbAutoDHCPSAP})
    EXPECT_TRUE(m[f].checked) << static_cast<int>(f);
  for (Field f : {Field::rbManualIPJAP, Field::rbManualDHCPSAP, Field::cbJAP, Field::cbSAP})
    EXPECT_FALSE(m[f].checked) << static_cast<int>(f);
  // Index 3 is preselected on the encryption list and 0 on the radio and authentication lists,
  // while the first baud list starts with nothing chosen (-1).
  EXPECT_EQ(m[Field::ecnSAPCombo].index, 3);
  EXPECT_EQ(m[Field::cbGsmRadioMode].index, 0);
  EXPECT_EQ(m[Field::cbAuthMethod].index, 0);
  EXPECT_EQ(m[Field::cbBaud1].index, -1);
  // None of the defaults above has reached the copies: the NTP port, all 16 timeout bytes and the
  // NTP host are still zero.
  EXPECT_EQ(m.copies.ntpPort, 0);
  EXPECT_EQ(m.copies.timeouts, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(m.copies.ntpHost[0], 0);
  EXPECT_FALSE(m.readComplete);
}

TEST(ExtModModel, NumberFieldsStoreWhatFitsShowItAndKeepWhatDoesNotFitAsTyped) {
  // Each row holds the text typed, what the field shows afterwards, and the value the matching
  // copy should then hold.
  struct Case {
    Field field;
    const char* typed;
    const char* shown;
    int stored;  // -1: the copy keeps its value
  };
  // Empty or non-numeric text falls back to a fixed value that is both shown and stored: 123 for
  // the NTP port, and 10 for the GSM exchange timeout, which differs from its form default of 60.
  // " 5" counts as non-numeric and becomes 300, and "+0123" is shown normalised as "123". Numeric
  // text out of range is shown as typed and is not stored.
  const Case cases[] = {
      {Field::NTPPortEdit, "+0123", "123", 123},      {Field::NTPPortEdit, "", "123", 123},
      {Field::NTPPortEdit, "abc", "123", 123},        {Field::NTPPortEdit, "65535", "65535", 65535},
      {Field::NTPPortEdit, "65536", "65536", -1},     {Field::NTPPortEdit, "-1", "-1", -1},
      {Field::NTPPortEdit, "99999999999", "99999999999", -1},
      {Field::GsmExchangeTimeoutEdit, "x", "10", 10}, {Field::GsmServerTimeoutEdit, "", "10", 10},
      {Field::GsmRepeatTimeoutEdit, " 5", "300", 300}, {Field::NTPSyncTimeEdit, "", "24", 24},
      {Field::NTPAboveTimeEdit, "", "1", 1},          {Field::NTPBelowTimeEdit, "", "60", 60},
      {Field::MaxClientsEdit, "99", "99", 99},        {Field::MaxClientsEdit, "100", "100", -1},
      {Field::NetAdrEdit, "255", "255", 255},         {Field::NetAdrEdit, "256", "256", -1},
      {Field::FizAdrEdit, "16383", "16383", 16383},   {Field::FizAdrEdit, "20000", "20000", -1},
      {Field::LogAdrEdit, "", "0", 0},
  };
  for (const auto& c : cases) {
    // A fresh GSM model for each row, so text typed in one row cannot affect the next.
    ExtModModel m = modelOf(kModGsm);
    // A value the copy held before: a refused text must leave it.
    m.SetText(c.field, "7");
    m.SetText(c.field, c.typed);
    EXPECT_EQ(m[c.field].text, c.shown) << c.typed;
    // Rows marked -1 expect the 7 stored just before to remain.
    const int expected = c.stored < 0 ? 7 : c.stored;
    // Stays -2 for a field with no branch below, so such a row fails instead of passing by chance.
    int held = -2;
    switch (c.field) {
      case Field::NTPPortEdit: held = m.copies.ntpPort; break;
      // The timeouts, NTP settings and client limit are words inside copies.timeouts, read back
      // through Word with their index constants.
      case Field::GsmExchangeTimeoutEdit: held = Word(m.copies, kWordNoExchange); break;
      case Field::GsmServerTimeoutEdit: held = Word(m.copies, kWordRestart); break;
      case Field::GsmRepeatTimeoutEdit: held = Word(m.copies, kWordRetry); break;
      case Field::NTPSyncTimeEdit: held = Word(m.copies, kWordSyncPeriod); break;
      case Field::NTPAboveTimeEdit: held = Word(m.copies, kWordCorrectAbove); break;
      case Field::NTPBelowTimeEdit: held = Word(m.copies, kWordCorrectBelow); break;
      case Field::MaxClientsEdit: held = Word(m.copies, kWordMaxClients); break;
      case Field::NetAdrEdit: held = m.copies.netAddress; break;
      case Field::FizAdrEdit: held = m.copies.physicalAddress; break;
      case Field::LogAdrEdit: held = m.copies.logicalAddress; break;
      default: break;
    }
    EXPECT_EQ(held, expected) << c.typed;
  }
}

TEST(ExtModModel, TimeZoneKeepsItsTextAndStoresWithinMinus12To14) {
  ExtModModel m = modelOf(kModGsm);
  // Each value is tried after resetting the field to "+3", so a refused value must leave 3. The
  // range -12 to +14 is checked at both ends and one step past each end.
  for (const auto& [typed, stored] : {std::pair<const char*, int>{"-2", -2}, {"+14", 14}, {"-12", -12}, {"abc", 3},
                                      {"15", 3}, {"-13", 3}, {"200", 3}}) {
    m.SetText(Field::UTCEdit, "+3");
    m.SetText(Field::UTCEdit, typed);
    // The field keeps the text exactly as typed, even when the value is refused.
    EXPECT_EQ(m[Field::UTCEdit].text, typed);
    EXPECT_EQ(m.copies.timeZone, stored) << typed;
  }
}

TEST(ExtModModel, GsmTextsAreCutAt80CharactersAndRefuseWhatCp1251CannotHold) {
  ExtModModel m = modelOf(kModGsm);
  std::string text;
  // 81 copies of a letter that takes two bytes in UTF-8, giving 162 bytes: one letter over the
  // limit.
  for (int i = 0; i < 81; ++i) text += "ж";
  ASSERT_TRUE(m.SetText(Field::GsmApnEdit, text));
  // The shown text is cut to 80 letters, which is 160 UTF-8 bytes.
  EXPECT_EQ(m[Field::GsmApnEdit].text, text.substr(0, 160));
  EXPECT_EQ(m.copies.apn[79], 0xE6);  // "ж" in cp1251
  // Byte 80 is the terminator that follows the 80 one-byte cp1251 letters.
  EXPECT_EQ(m.copies.apn[80], 0);
  ASSERT_TRUE(m.SetText(Field::NTPServerEdit, "ntp.local"));
  EXPECT_EQ(Text82(m.copies.ntpHost), "ntp.local");
  // These characters have no cp1251 form, so SetText returns false and both fields stay empty.
  EXPECT_FALSE(m.SetText(Field::GsmApnUserEdit, "用户"));
  EXPECT_FALSE(m.SetText(Field::ssidJAPEdit, "网络"));
  EXPECT_EQ(m[Field::GsmApnUserEdit].text, "");
  EXPECT_EQ(m[Field::ssidJAPEdit].text, "");
  // Typing a password marks it for the next write; nothing else does.
  EXPECT_FALSE(m.apnPasswordPending);
  m.SetText(Field::GsmApnPasswordEdit, "secret");
  EXPECT_TRUE(m.apnPasswordPending);
  // The typed password also reaches its copy at once, not only the pending flag.
  EXPECT_EQ(Text82(m.copies.apnPassword), "secret");
  m.SetText(Field::pswJAPEdit, "a");
  m.SetText(Field::pswSAPEdit, "b");
  EXPECT_TRUE(m.japPasswordPending && m.sapPasswordPending);
}

TEST(ExtModModel, GsmServerBoxAndPortFollowEachOther) {
  ExtModModel m = modelOf(kModGsm);
  // Start from port 0 so that the box's rule has a port to fill in.
  m.SetText(Field::GsmServerPortEdit, "0");
  // Checking the box over port 0 writes 10001 into both the field and copies.gsmTcpPort.
  m.SetChecked(Field::cbGsmServer, true);
  EXPECT_EQ(m[Field::GsmServerPortEdit].text, "10001");
  EXPECT_EQ(m.copies.gsmTcpPort, 10001);
  // A non-zero port is left alone when the box is checked again.
  m.SetText(Field::GsmServerPortEdit, "502");
  m.SetChecked(Field::cbGsmServer, true);
  EXPECT_EQ(m[Field::GsmServerPortEdit].text, "502");
  // Unchecking the box writes 0 to both the field and the copy.
  m.SetChecked(Field::cbGsmServer, false);
  EXPECT_EQ(m[Field::GsmServerPortEdit].text, "0");
  EXPECT_EQ(m.copies.gsmTcpPort, 0);
  EXPECT_FALSE(m[Field::cbGsmServer].checked);
  // Typing a non-zero port checks the box. Clearing the field unchecks it and shows "0".
  m.SetText(Field::GsmServerPortEdit, "8080");
  EXPECT_TRUE(m[Field::cbGsmServer].checked);
  m.SetText(Field::GsmServerPortEdit, "");
  EXPECT_FALSE(m[Field::cbGsmServer].checked);
  EXPECT_EQ(m[Field::GsmServerPortEdit].text, "0");
}

TEST(ExtModModel, ProfileBoxesSetTheirOwnBitsOfWordZero) {
  ExtModModel m = modelOf(kModGsm);
  // Bits set by hand that no box owns; they must survive every change below.
  m.copies.profile0[0] = 0x5A;  // carried bits
  m.SetChecked(Field::cbGsmEnableRouter, true);
  // Word zero is stored little-endian, so bit 13 is 0x20 in byte 1, and bits 20 and 21 are 0x10
  // and 0x20 in byte 2.
  EXPECT_EQ(m.copies.profile0[1], 0x20);  // bit 13
  m.SetChecked(Field::cbEnableNTP, true);
  EXPECT_EQ(m.copies.profile0[2], 0x10);  // bit 20
  m.SetChecked(Field::cbGsmEnableModem, true);
  EXPECT_EQ(m.copies.profile0[2], 0x30);  // bit 21
  // Clearing a box clears only its own bit: byte 2 keeps bit 21 (0x20) and byte 0 keeps 0x5A.
  m.SetChecked(Field::cbEnableNTP, false);
  m.SetChecked(Field::cbGsmEnableRouter, false);
  EXPECT_EQ(m.copies.profile0[1], 0);
  EXPECT_EQ(m.copies.profile0[2], 0x20);
  EXPECT_EQ(m.copies.profile0[0], 0x5A);
}

TEST(ExtModModel, ListsStoreTheirIndexAndRefuseOneTheyDoNotHave) {
  ExtModModel m = modelOf(kModGsm);
  // Valid indexes go straight into copies.radioMode and copies.authIndex.
  m.SetIndex(Field::cbGsmRadioMode, 3);
  m.SetIndex(Field::cbAuthMethod, 2);
  EXPECT_EQ(m.copies.radioMode, 3);
  EXPECT_EQ(m.copies.authIndex, 2);
  // Index 5 is past the end of the radio list, so the field drops to -1 and the copy keeps 3.
  m.SetIndex(Field::cbGsmRadioMode, 5);
  EXPECT_EQ(m[Field::cbGsmRadioMode].index, -1);
  EXPECT_EQ(m.copies.radioMode, 3);
  // The baud list accepts index 8 but not 9, and the encryption list refuses 4.
  m.SetIndex(Field::cbBaud1, 8);
  EXPECT_EQ(m[Field::cbBaud1].index, 8);
  m.SetIndex(Field::cbBaud1, 9);
  EXPECT_EQ(m[Field::cbBaud1].index, -1);
  m.SetIndex(Field::ecnSAPCombo, 4);
  EXPECT_EQ(m[Field::ecnSAPCombo].index, -1);
}

TEST(ExtModModel, EthernetLinkBoxesFollowTheirPortsAndRoutingBoxesStandAlone) {
  ExtModModel m = modelOf(kModEthernet);
  // Checking a link box fills its port with 10001, as the GSM server box does.
  m.SetChecked(Field::cbLink2, true);
  EXPECT_EQ(m[Field::Port2Edit].text, "10001");
  // Typing a non-zero port checks the link box, and checking it again keeps 502.
  m.SetText(Field::Port3Edit, "502");
  EXPECT_TRUE(m[Field::cbLink3].checked);
  m.SetChecked(Field::cbLink3, true);
  EXPECT_EQ(m[Field::Port3Edit].text, "502");
  m.SetChecked(Field::cbLink3, false);
  EXPECT_EQ(m[Field::Port3Edit].text, "0");
  EXPECT_FALSE(m[Field::cbLink3].checked);
  // Clearing port 1 unchecks its link box.
  m.SetText(Field::Port1Edit, "");
  EXPECT_FALSE(m[Field::cbLink1].checked);
  // A routing box changes neither the port text nor the link box.
  m.SetChecked(Field::cbRoute1, true);
  EXPECT_TRUE(m[Field::cbRoute1].checked);
  EXPECT_EQ(m[Field::Port1Edit].text, "");
  EXPECT_FALSE(m[Field::cbLink1].checked);
}

TEST(ExtModModel, WifiServerBoxRouterBoxAndPortFollowEachOther) {
  ExtModModel m = modelOf(kModWifi);
  // Unchecking the server box writes 0 to the port.
  m.SetChecked(Field::cbServer, false);
  EXPECT_EQ(m[Field::ServerPortEdit].text, "0");
  // The router box runs the server box's rule too.
  m.SetChecked(Field::cbRouter, false);
  EXPECT_EQ(m[Field::ServerPortEdit].text, "0");
  // Checking the box again over port 0 restores 10001. Typing 0 unchecks it, and typing 23 checks
  // it again.
  m.SetChecked(Field::cbServer, true);
  EXPECT_EQ(m[Field::ServerPortEdit].text, "10001");
  m.SetText(Field::ServerPortEdit, "0");
  EXPECT_FALSE(m[Field::cbServer].checked);
  m.SetText(Field::ServerPortEdit, "23");
  EXPECT_TRUE(m[Field::cbServer].checked);
  // The router box over a non-zero port leaves the port as it is.
  m.SetChecked(Field::cbRouter, true);
  EXPECT_EQ(m[Field::ServerPortEdit].text, "23");
}

TEST(ExtModModel, RadioButtonsComeInPairs) {
  ExtModModel m = modelOf(kModWifi);
  // Checking one button of a pair unchecks the other. Unchecking the auto button checks the manual
  // one, so the pair is not left with both off.
  m.SetChecked(Field::rbManualIPJAP, true);
  EXPECT_FALSE(m[Field::rbAutoIPJAP].checked);
  m.SetChecked(Field::rbAutoIPJAP, true);
  EXPECT_FALSE(m[Field::rbManualIPJAP].checked);
  m.SetChecked(Field::rbAutoIPJAP, false);
  EXPECT_TRUE(m[Field::rbManualIPJAP].checked);
  m.SetChecked(Field::rbManualDHCPSAP, true);
  EXPECT_FALSE(m[Field::rbAutoDHCPSAP].checked);
  m.SetChecked(Field::rbAutoDHCPSAP, true);
  EXPECT_FALSE(m[Field::rbManualDHCPSAP].checked);
}

TEST(ExtModModel, WifiFieldsFollowTheirBoxesAndRadioButtons) {
  ExtModModel m = modelOf(kModWifi);
  // Fields enabled by cbJAP alone; the IP fields that follow also need rbManualIPJAP.
  const Field jap[] = {Field::ssidJAPEdit, Field::pswJAPEdit, Field::macJAPEdit, Field::rbAutoIPJAP,
                       Field::rbManualIPJAP};
  const Field japIp[] = {Field::ipJAPEdit, Field::maskJAPEdit, Field::gwJAPEdit};
  // Fields enabled by cbSAP; the DHCP range also needs rbManualDHCPSAP.
  const Field sap[] = {Field::ssidSAPEdit, Field::cbHideSAP,  Field::pswSAPEdit,    Field::ecnSAPCombo,
                       Field::chlSAPEdit,  Field::ipSAPEdit,  Field::maskSAPEdit,   Field::gwSAPEdit,
                       Field::rbAutoDHCPSAP, Field::rbManualDHCPSAP};
  const Field range[] = {Field::ip1DHCPSAPEdit, Field::ip2DHCPSAPEdit};
  // Checks every field of a set against one expected state and names the field on failure.
  auto all = [&](auto& set, bool on) {
    for (Field f : set) EXPECT_EQ(m.Enabled(f), on) << static_cast<int>(f);
  };
  // With both boxes off, as the form starts, no field in any set is enabled.
  all(jap, false);
  all(japIp, false);
  all(sap, false);
  all(range, false);
  m.SetChecked(Field::cbJAP, true);
  all(jap, true);
  all(japIp, false);
  m.SetChecked(Field::rbManualIPJAP, true);
  all(japIp, true);
  // Turning cbJAP off disables the IP fields again, although manual IP is still selected.
  m.SetChecked(Field::cbJAP, false);
  all(japIp, false);
  m.SetChecked(Field::cbSAP, true);
  all(sap, true);
  all(range, false);
  m.SetChecked(Field::rbManualDHCPSAP, true);
  all(range, true);
  m.SetChecked(Field::cbSAP, false);
  all(range, false);
  // Fields of other module kinds stay disabled on a WIFI model, while the server, NetBIOS, baud
  // and Ethernet IP fields stay enabled.
  for (Field f : {Field::cbInterface1, Field::cbInterface2, Field::cbGsmCSD, Field::cbGsmSMS, Field::cbGsmGPRS,
                  Field::cbGsmROUTER})
    EXPECT_FALSE(m.Enabled(f));
  for (Field f : {Field::cbServer, Field::ServerPortEdit, Field::NetbiosNameEdit, Field::cbBaud1, Field::EthIpEdit})
    EXPECT_TRUE(m.Enabled(f));
}
