// The connection settings dialog's decisions without its widgets: filling from a
// description, page controls to parameter text and back, the finished description.
#include <gtest/gtest.h>

#include "ConnectionSettings.h"
#include "TempDir.h"

namespace {

// What the dialog writes back when the user accepts the page of the edited port
// without touching anything.
std::string rebuild(const TConnectionSettings& s) {
  // part starts as the stored prefix and parameter text, so types without a page (MBUS, CL) come
  // back unchanged and unparsable settings stay empty (nullopt); the branches below replace it
  // only for types that have a page.
  std::optional<TPortPart> part = s.kept;
  const auto t = s.portType;
  if (t == kPortModem) {
    // The modem record goes to the page's control texts, is read back and formatted, which is the
    // same path the page takes when it is accepted.
    part = TPortPart{TypePrefix(t), FormatModemPrm(ModemPrmFrom(ModemFieldsFrom(s.modem)))};
  } else if (t == kPortXPort) {
    part = TPortPart{TypePrefix(t), XPortParamsText(s.xport)};
  } else if (HasPanel(t)) {
    // Serial-panel types take the record kept for this exact type, turn it into control texts and
    // read them back, so a value the controls cannot show would not round-trip.
    const auto fields = SerialFieldsFrom(SerialPanelRecord(s, t));
    part = TPortPart{TypePrefix(t), SerialParamsText(t, SerialParamsFrom(fields))};
  }
  // With no part, BuildDescription gives "" whatever the common fields hold, which is what the
  // unparsable-description test relies on.
  return BuildDescription(s.common, part);
}

// The bench settings file is read when a CLOU description is parsed.
class ConnectionSettingsTest : public ::testing::Test {
 protected:
  // folder_ is declared after home_, so it is built once the temporary directory exists and is
  // destroyed before the directory goes; parsing then sees an empty program folder.
  TempDir home_;
  ScopedProgramFolder folder_{home_.path()};
};

// Each parameter must rebuild to exactly the same text, so every value is already in the written
// form: defaults left out and brackets only where something differs.
class RoundTrip : public ConnectionSettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, AcceptingTheEditedPageGivesTheDescriptionBack) {
  EXPECT_EQ(rebuild(SettingsFromDescription(GetParam())), GetParam());
}

// One description per page type, plus MBUS and CL, which have no page and go through the kept
// part.
INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip,
                         ::testing::Values("Opto", "Opto(3,,,,,500,20)", "Щит=RS232[0,0,10203040,1](2)",
                                           "RS232(4,19200,even,hard,2,1000,30,1)",
                                           "Подключение_1=RS485[5,2,,0](3,,,togle)", "PLCModem(2,1200,,,,0,0,1)",
                                           "Модем[1,0,,0](P5551234,3,&F,45,0,19200,0)", "Модем(T123)",
                                           "XPort(10.0.0.7,4001,5000,0,10000,200,25)",
                                           "CLOU_5=CLOU(5,2400,even)", "MBUS[3,0,,0](4,2400)", "CL(3)"));

TEST_F(ConnectionSettingsTest, DefaultValuesAreNotWritten) {
  // Every Opto parameter equals the page default, so nothing is written in parentheses.
  EXPECT_EQ(rebuild(SettingsFromDescription("Opto(1)")), "Opto");
  // All-zero addressing drops the brackets, and these four RS485 values are all defaults, so only
  // name and prefix remain.
  EXPECT_EQ(rebuild(SettingsFromDescription("X=RS485[0,0,,0](1,9600,no,supply)")), "X=RS485");
  // The short converter form comes back with all seven values the page shows.
  EXPECT_EQ(rebuild(SettingsFromDescription("XPort(10.0.0.7,4001)")), "XPort(10.0.0.7,4001,5000,0,10000,200,25)");
}

TEST_F(ConnectionSettingsTest, FillsCommonFieldsFromTheDescription) {
  // Brackets hold address, retries, serial mask and the extended flag, in that order.
  const auto s = SettingsFromDescription("Щит=RS232[7,3,1020,1](2)");
  EXPECT_EQ(s.common.name, "Щит");
  EXPECT_EQ(s.common.netAddress, 7);
  EXPECT_EQ(s.common.retries, 3);
  EXPECT_TRUE(s.common.useSerial);
  EXPECT_EQ(s.common.serial, "1020");
  EXPECT_TRUE(s.common.extended);
  EXPECT_EQ(s.portType, kPortRS232);
  // The port number from the parentheses lands in the RS232 record only.
  EXPECT_EQ(SerialPanelRecord(s, kPortRS232).port, 2);
  // Other pages open with their own defaults, not with the edited port's record.
  EXPECT_EQ(SerialPanelRecord(s, kPortOpto), SerialPanelDefaults(kPortOpto));

  const auto plain = SettingsFromDescription("RS232[0,0,,2](2)");
  EXPECT_FALSE(plain.common.useSerial);
  // An empty serial field opens the page with the all-wildcard mask of eight question marks.
  EXPECT_EQ(plain.common.serial, "????????");
  EXPECT_FALSE(plain.common.extended);  // 2 is not 1
}

TEST_F(ConnectionSettingsTest, UnparsableDescriptionGivesEmptySettingsAndNoPage) {
  // Empty text, an unknown prefix, an unclosed bracket and parameter lists the port refuses all
  // give the same empty result.
  for (const char* text : {"", "Телефон(1)", "RS232[5(2)", "RS232(2,1000000)", "Opto(1,9600)"}) {
    SCOPED_TRACE(text);
    const auto s = SettingsFromDescription(text);
    EXPECT_EQ(s.portType, kPortUnknown);
    EXPECT_FALSE(s.kept);
    EXPECT_EQ(s.common.name, "");
    EXPECT_EQ(s.common.netAddress, 0);
    // An unknown type with no kept part builds nothing, so accepting writes "".
    EXPECT_EQ(rebuild(s), "");
  }
}

TEST_F(ConnectionSettingsTest, TypesWithoutAPageKeepPrefixAndParameters) {
  // The addressing [3] goes into the common fields; kept holds only the prefix and the parameter
  // text.
  const auto mbus = SettingsFromDescription("Шина=MBUS[3](4,2400)");
  ASSERT_TRUE(mbus.kept);
  EXPECT_EQ(*mbus.kept, (TPortPart{"MBUS", "4,2400"}));
  const auto cl = SettingsFromDescription("CL(3)");
  ASSERT_TRUE(cl.kept);
  EXPECT_EQ(*cl.kept, (TPortPart{"CL", "3"}));
  // CLOU begins with CL but has a page of its own.
  EXPECT_FALSE(SettingsFromDescription("CLOU(5)").kept);
}

// Pairs one set of common fields with the description they must give for an Opto part with empty
// parameters.
struct BuildCase {
  TCommonFields common;
  const char* expected;
};

TEST(BuildDescription, AddressingPartAndSerialMask) {
  // Starts from default common fields and applies one change, so each case differs from the
  // default in just what its lambda sets.
  auto with = [](auto change) {
    TCommonFields c;
    change(c);
    return c;
  };
  const BuildCase cases[] = {
      {with([](TCommonFields&) {}), "Opto"},
      {with([](TCommonFields& c) { c.extended = true; }), "Opto[0,0,,1]"},
      {with([](TCommonFields& c) { c.useSerial = true; c.serial = "1020"; }), "Opto[0,0,1020????,0]"},
      {with([](TCommonFields& c) { c.useSerial = true; c.serial = "102030405"; }), "Opto[0,0,10203040,0]"},
      {with([](TCommonFields& c) { c.useSerial = true; c.serial = ""; }), "Opto[0,0,????????,0]"},
      {with([](TCommonFields& c) { c.useSerial = true; c.serial = "АБВГДЕЖЗИ"; }), "Opto[0,0,АБВГДЕЖЗ,0]"},
      {with([](TCommonFields& c) { c.serial = "1020"; c.netAddress = 5; }), "Opto[5,0,,0]"},
      {with([](TCommonFields& c) { c.retries = 2; c.name = "Щит"; }), "Щит=Opto[0,2,,0]"},
  };
  // An empty parameter text writes no parentheses at all.
  for (const auto& bc : cases) EXPECT_EQ(BuildDescription(bc.common, TPortPart{"Opto", ""}), bc.expected);
  EXPECT_EQ(BuildDescription(TCommonFields{}, TPortPart{"RS232", "2"}), "RS232(2)");
  EXPECT_EQ(BuildDescription(TCommonFields{}, std::nullopt), "");
}

TEST(SerialPage, ControlsToRecord) {
  // Starting from the RS232 defaults means only the controls changed below differ.
  TSerialFields f = SerialFieldsFrom(SerialPanelDefaults(kPortRS232));
  f.port = "COM12";
  // Combo indexes turn into values: parity 2 gives even, stop-bit index 1 gives 2 bits, handshake
  // 3 gives toggle, and an empty timeout text gives 0.
  f.parity = 2;
  f.stopBits = 1;
  f.handshake = 3;
  f.answerTimeout = "";
  f.interCharTimeout = "40";
  f.echo = true;
  const auto p = SerialParamsFrom(f);
  EXPECT_EQ(p.port, 12);
  EXPECT_EQ(p.parity, kParityEven);
  EXPECT_EQ(p.stopBits, 2);
  EXPECT_EQ(p.handshake, kHandshakeToggle);
  EXPECT_EQ(p.answerTimeout, 0u);
  EXPECT_EQ(p.interCharTimeout, 40u);
  EXPECT_EQ(p.echo, 1);
  // The empty positions are the unchanged baud and the zero answer timeout; "togle" is the
  // spelling the text uses.
  EXPECT_EQ(SerialParamsText(kPortRS232, p), "12,,even,togle,2,,40,1");

  f.baud = "быстро";
  // The baud must be a number: both a word and an empty text throw, unlike the timeouts, where
  // empty means 0.
  EXPECT_THROW(SerialParamsFrom(f), std::runtime_error);
  f.baud = "";
  EXPECT_THROW(SerialParamsFrom(f), std::runtime_error);
}

TEST(SerialPage, PortNames) {
  EXPECT_EQ(ComNumber("COM7"), 7);
  // A missing, non-numeric or out-of-range number (300) falls back to port 1.
  EXPECT_EQ(ComNumber("COM"), 1);
  EXPECT_EQ(ComNumber("COMx"), 1);
  EXPECT_EQ(ComNumber("COM300"), 1);
  const std::vector<std::string> list = {"COM1", "COM3", "COM4"};
  EXPECT_EQ(PortListIndex(list, "COM3"), 1);
  // An exact name gives its index; an empty list gives -1.
  EXPECT_EQ(PortListIndex(list, "COM2"), 0);  // no longer there: the first one
  EXPECT_EQ(PortListIndex({}, "COM2"), -1);
}

TEST(ModemPage, FillingSplitsTheDiallingLetter) {
  // A leading 'P' is split off into dialType 0, no letter gives dialType 1, and a rate the list
  // does not offer shows as 9600.
  TModemPrm prm;
  prm.phone = "P5551234";
  prm.baud = 115200;
  auto f = ModemFieldsFrom(prm);
  EXPECT_EQ(f.phone, "5551234");
  EXPECT_EQ(f.dialType, 0);
  EXPECT_EQ(f.baud, "9600");  // not an item of the list
  prm.phone = "5551234";
  f = ModemFieldsFrom(prm);
  EXPECT_EQ(f.phone, "5551234");
  EXPECT_EQ(f.dialType, 1);
}

TEST(ModemPage, ApplyingTheEdits) {
  TModemFields f;
  f.phone = "";
  f.dialType = 0;
  f.port = "COM2";
  f.waitConnect = "300";
  f.holdTime = "";
  f.baud = "";
  auto p = ModemPrmFrom(f);
  EXPECT_EQ(p.phone, "");  // no dialling letter without a number
  EXPECT_EQ(p.port, 2);
  EXPECT_EQ(p.waitSeconds, 44);  // 300 in eight bits
  // An empty hold time gives 10 and an empty baud gives 9600.
  EXPECT_EQ(p.holdSeconds, 10);
  EXPECT_EQ(p.baud, 9600u);
  f.phone = "123";
  f.waitConnect = "x";
  p = ModemPrmFrom(f);
  EXPECT_EQ(p.phone, "P123");
  // A non-numeric wait falls back to 15 rather than to the eight-bit value.
  EXPECT_EQ(p.waitSeconds, 15);
}

TEST(TcpPage, InitialTextsGiveAllSevenValues) {
  // The default host is followed by the six default numbers, so the short form always expands to
  // seven values.
  EXPECT_EQ(XPortParamsText(TXPortFields{}), std::string(kDefaultConverterHost) + ",10001,5000,0,10000,200,25");
}

TEST(Edits, AddressAndRepetitionsFallBackToZero) {
  // Out-of-range values and non-digits become "0" rather than being clamped: 256 gives 0, not 255.
  const std::pair<const char*, const char*> cases[] = {
      {"255", "255"}, {"0", "0"}, {"300", "0"}, {"256", "0"}, {"", "0"}, {"12a", "0"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeByteText(in), out) << in;
}

TEST(Edits, NumbersLimitedToTheirField) {
  // An empty text fits, since the field may be in the middle of being typed; signs, spaces and a
  // number longer than any integer type are refused.
  EXPECT_TRUE(NumberTextFits("", 255));
  EXPECT_TRUE(NumberTextFits("255", 255));
  EXPECT_FALSE(NumberTextFits("256", 255));
  EXPECT_TRUE(NumberTextFits("65535", 65535));
  EXPECT_FALSE(NumberTextFits("65536", 65535));
  EXPECT_FALSE(NumberTextFits("+5", 255));
  EXPECT_FALSE(NumberTextFits(" 5", 255));
  EXPECT_FALSE(NumberTextFits("99999999999999999999999", 0xFFFFFFFF));
}

TEST(Edits, FreeTextRefusesDescriptionDelimiters) {
  // Each bad text holds one of the description delimiters , ( ) [ ] =, and the message must quote
  // the field's caption.
  for (const char* bad : {"Щит,1", "Щит(1", "Щит)", "[Щит", "Щит]", "Щит=1"}) {
    const auto message = FreeTextError("Название подключения", bad);
    EXPECT_NE(message.find("\"Название подключения\""), std::string::npos) << bad;
  }
  // Spaces, dashes, '#' and '*' are allowed; no error is the empty string.
  EXPECT_EQ(FreeTextError("Номер телефона", "8-800 555 35 35 #*"), "");
  EXPECT_EQ(FreeTextError("Строка инициализации", "&FE0V1"), "");
}

}  // namespace
