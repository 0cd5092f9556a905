// Parameter lists, serial parameter texts with the defaults and restrictions of each
// port type, and the read timeouts that follow from them.
#include <gtest/gtest.h>

#include "ModemPrm.h"
#include "StrPrm.h"
#include "com/Com.h"
#include "com/SerialTimeouts.h"

// TStrPrm hands out its comma-separated values in order, one per Read call, and each result says
// whether the caller's variable was set (Taken), left as it was (Kept) or refused (OutOfRange).
TEST(StrPrm, ReadsValuesAndKeepsTypedDefaults) {
  TStrPrm p("7,,abc,+3,300");
  std::uint8_t a = 9, b = 9, c = 9, d = 9, e = 9;
  EXPECT_EQ(p.ReadU8(a), TStrPrm::ReadResult::Taken);
  // An empty field and a non-numeric "abc" both report Kept and leave the caller's 9 in place; the
  // next field "+3" is then taken as 3.
  EXPECT_EQ(p.ReadU8(b), TStrPrm::ReadResult::Kept);
  EXPECT_EQ(p.ReadU8(c), TStrPrm::ReadResult::Kept);
  EXPECT_EQ(p.ReadU8(d), TStrPrm::ReadResult::Taken);
  // A number that does not fit is reported, never truncated.
  EXPECT_EQ(p.ReadU8(e), TStrPrm::ReadResult::OutOfRange);
  // Traced: a=7, b and c keep 9, d=3, and e keeps 9 because 300 does not fit a byte.
  EXPECT_EQ(std::vector<int>({a, b, c, d, e}), std::vector<int>({7, 9, 9, 3, 9}));
  std::string rest;
  // All five values are used up, so ReadText reports false.
  EXPECT_FALSE(p.ReadText(rest));
  // ReadBool is true for an empty text and for "x"; only "0" gives false among these.
  EXPECT_TRUE(TStrPrm("").ReadBool());
  EXPECT_TRUE(TStrPrm("x").ReadBool());
  EXPECT_FALSE(TStrPrm("0").ReadBool());
}

// Leading empty values stay as commas, but empties after the last value (WriteEmpty and
// WriteText("")) add nothing, giving ",,x,5".
TEST(StrPrm, TrailingEmptyValuesLeaveNoCommas) {
  TStrPrm p;
  p.WriteEmpty();
  p.WriteEmpty();
  p.WriteText("x");
  p.WriteInt(5);
  p.WriteEmpty();
  p.WriteText("");
  EXPECT_EQ(p.Text(), ",,x,5");
}

// writtenBack is the FormatSerialParams text against the type's defaults and is compared only when
// ok is true.
struct SerialCase {
  const char* name;
  std::uint8_t type;
  const char* text;
  bool ok;
  const char* writtenBack;  // when ok
};

// Every type not listed, kPortRS232 included, builds a TRS232.
std::unique_ptr<TCom> makeCom(std::uint8_t type, const std::string& text) {
  switch (type) {
    case kPortOpto: return std::make_unique<TOpto>(text);
    case kPortRS485: return std::make_unique<TRS485>(text);
    case kPortPLCModem: return std::make_unique<TPLCModem>(text);
    case kPortMBUS: return std::make_unique<TMBUS>(text);
    case kPortCL: return std::make_unique<TCL>(text);
    default: return std::make_unique<TRS232>(text);
  }
}

// MBUS and CL share the TComWithEcho defaults, matching the echo-line ports that makeCom builds
// for them.
TSerialParams defaultsOf(std::uint8_t type) {
  switch (type) {
    case kPortOpto: return TOpto::Defaults();
    case kPortRS485: return TRS485::Defaults();
    case kPortPLCModem: return TPLCModem::Defaults();
    case kPortMBUS:
    case kPortCL: return TComWithEcho::Defaults();
    default: return TRS232::Defaults();
  }
}

// Makes a failing case print its name rather than its bytes.
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }

class SerialTexts : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialTexts, ParseCheckAndWriteBack) {
  const auto& sc = GetParam();
  // A rejected text must throw from the constructor with the serial-parameters message; reaching
  // FAIL means it was accepted.
  if (!sc.ok) {
    try {
      makeCom(sc.type, sc.text);
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Ошибка задания параметров последовательного порта");
    }
    return;
  }
  const auto com = makeCom(sc.type, sc.text);
  EXPECT_EQ(com->PortType(), sc.type);
  // Only values that differ from the defaults are written back: "Rs485Port2" turns
  // "2,9600,no,supply" into "2", since the other three equal the RS485 defaults.
  EXPECT_EQ(FormatSerialParams(defaultsOf(sc.type), com->Params()), sc.writtenBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialTexts,
    ::testing::Values(SerialCase{"Rs232AllDefaults", kPortRS232, "1,9600,no,no,1,0,0,0", true, ""},
                      SerialCase{"Rs232Port0", kPortRS232, "0", false, ""},
                      SerialCase{"OptoBaudFixed", kPortOpto, "3,9600", false, ""},
                      SerialCase{"OptoAnswerTimeout", kPortOpto, "3,,,,,500", true, "3,,,,,500"},
                      SerialCase{"Rs485Toggle", kPortRS485, ",,,togle", true, ",,,togle"},
                      SerialCase{"Rs485Port2", kPortRS485, "2,9600,no,supply", true, "2"},
                      SerialCase{"UnknownWordsReadAsNo", kPortRS232, "2,,bad,worse", true, "2"},
                      SerialCase{"EvenParityTwoStops", kPortRS232, "4,19200,even,hard,2", true, "4,19200,even,hard,2"},
                      SerialCase{"BaudTooLow", kPortRS232, "1,99", false, ""},
                      SerialCase{"BaudTooHigh", kPortRS232, "1,115201", false, ""},
                      SerialCase{"PortOver255", kPortRS232, "256", false, ""},
                      SerialCase{"NegativePort", kPortRS232, "-1", false, ""},
                      SerialCase{"StopBits3", kPortRS232, "1,,,,3", false, ""},
                      SerialCase{"EchoLineNeedsNoHandshake", kPortMBUS, "1,,,supply", false, ""},
                      SerialCase{"ClEchoDefault", kPortCL, "3", true, "3"},
                      SerialCase{"PlcDefaults", kPortPLCModem, "2,300,,,,2000,100", true, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// TCL echoes by default and reports port 0; SameSettings is false for RS232 and RS485 even on the
// same port number.
TEST(SerialParams, EchoAndPortNumberPerType) {
  EXPECT_EQ(TCL("3").Params().echo, 1);
  EXPECT_EQ(TCL("3").PortNumber(), 0);  // only RS232, optical and RS485 name their port
  EXPECT_EQ(TRS485("3").PortNumber(), 3);
  EXPECT_EQ(TPLCModem("").MaxFrameLength(), 50);
  EXPECT_TRUE(TRS232("2").SameSettings(TRS232("2,9600")));
  EXPECT_FALSE(TRS232("2").SameSettings(TRS485("2,,,no")));
}

// At 9600 baud with FifoFactor(4) the interval is 8, the inter-character timeout 32 and the
// constant 2066; ReadConstantTimeout keeps a request above 2066 (5000) and raises 100 or 0 to
// 2066.
TEST(SerialTimeouts, FollowTheBaudRate) {
  TSerialParams p;
  p.baud = 9600;
  auto t = ComputeSerialTimeouts(p, FifoFactor(4));
  EXPECT_EQ(t.interval, 8u);
  EXPECT_EQ(t.interChar, 32u);
  EXPECT_EQ(t.perByte, 1u);
  EXPECT_EQ(t.constant, 2066u);
  EXPECT_EQ(ReadConstantTimeout(t, 5000), 5000u);
  EXPECT_EQ(ReadConstantTimeout(t, 100), 2066u);
  EXPECT_EQ(ReadConstantTimeout(t, 0), 2066u);
  // The interval runs from 500 at 100 baud down to 1 at 115200.
  p.baud = 100;
  EXPECT_EQ(ComputeSerialTimeouts(p, 4).interval, 500u);
  p.baud = 115200;
  EXPECT_EQ(ComputeSerialTimeouts(p, 4).interval, 1u);
  p.baud = 9600;
  // Two stop bits raise the interval to 9, and an answer timeout of 500 brings the constant down
  // to 566.
  p.stopBits = 2;
  p.answerTimeout = 500;
  t = ComputeSerialTimeouts(p, FifoFactor(1));
  EXPECT_EQ(t.interval, 9u);
  EXPECT_EQ(t.interChar, 36u);
  EXPECT_EQ(t.constant, 566u);
  p.interCharTimeout = 20;
  EXPECT_EQ(ComputeSerialTimeouts(p, FifoFactor(8)).interChar, 160u);
}

// A two-field text leaves waitSeconds at 30 and useRlsd on, and formats back unchanged; clearing
// useRlsd writes every field up to it, with the empty ones as bare commas.
TEST(ModemPrm, TextRoundTripAndChecks) {
  const TModemPrm p = ParseModemPrm("T5551234,3");
  EXPECT_EQ(p.phone, "T5551234");
  EXPECT_EQ(p.port, 3);
  EXPECT_EQ(p.waitSeconds, 30);
  EXPECT_TRUE(p.useRlsd);
  EXPECT_EQ(FormatModemPrm(p), "T5551234,3");
  TModemPrm q = p;
  q.useRlsd = false;
  q.init = "&F";
  EXPECT_EQ(FormatModemPrm(q), "T5551234,3,&F,,,,0");
  EXPECT_EQ(ParseModemPrm(FormatModemPrm(q)), q);
  // Each bad text must throw the modem-parameters message; reaching ADD_FAILURE means it was
  // accepted.
  for (const char* bad : {"T5551234,0", "T1,1,,,,99", "T1,1,,300"}) {
    try {
      ParseModemPrm(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Ошибка задания параметров модема");
    }
  }
}
