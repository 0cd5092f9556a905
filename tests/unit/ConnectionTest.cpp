// The frame engine against a scripted far side: frames byte for byte as the worked
// examples give them, and every way an answer can fail.
#include <gtest/gtest.h>

#include <sstream>

#include <random>

#include "Connection.h"
#include "Crc16.h"
#include "FakePort.h"
#include "ScriptedUi.h"

namespace {

// Adds two bytes and fills them with the CRC of everything before them; complemented selects the
// inverted form used outside mode N.
Bytes withCrc(Bytes b, bool complemented) {
  b.resize(b.size() + 2);
  PutCrc(b.data(), b.size() - 2, complemented);
  return b;
}

// The first byte is a slot the engine fills with the address: frame N below has 0x01 there in
// place of 0.
const std::uint8_t kReadParam0[] = {0, 0x03, 0x00, 0x00, 0x00, 0x00};

struct EngineFixture : ::testing::Test {
  ScriptedUi ui;
  TConnection c;
  // Raw view of the fake port; it stays valid only as long as c.Port still owns that object.
  FakePort* port = nullptr;
  TFrameRequest req;

  void SetUp() override {
    auto p = std::make_unique<FakePort>();
    port = p.get();
    c.Port = std::move(p);
    // The request points at the static array rather than holding a copy.
    req.body = kReadParam0;
    req.bodyLength = sizeof kReadParam0;
  }
  // A meter in mode N answering with status and data.
  void answerN(std::uint8_t address, Bytes data = {}, std::uint8_t status = 0) {
    // The answer copies the function and parameter bytes of whatever frame was written, so it
    // always matches the request, and it carries a plain CRC as mode N needs.
    port->respond = [=](const Bytes& f) {
      Bytes a{address, f[1], f[2], status};
      a.insert(a.end(), data.begin(), data.end());
      return std::vector<Bytes>{withCrc(a, false)};
    };
  }
  // Returns the message of the exception an exchange throws, or "no failure" if it returns.
  std::string failureText() {
    try {
      c.Exchange(req);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

}  // namespace

// Check value 0x4B37 is appended high byte first (0x4B, 0x37 at 9 and 10); the complemented form
// inverts each byte (0x4B to 0xB4, 0x37 to 0xC8), and checking with the other flag fails.
TEST(Crc16, CheckValueTravelsHighByteFirstAndComplementedOutsideModeN) {
  const std::string text = "123456789";
  const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(Crc16(d, text.size()), 0x4B37);
  Bytes b(d, d + text.size());
  const Bytes plain = withCrc(b, false), compl_ = withCrc(b, true);
  EXPECT_EQ(plain[9], 0x4B);
  EXPECT_EQ(plain[10], 0x37);
  EXPECT_EQ(compl_[9], 0xB4);
  EXPECT_EQ(compl_[10], 0xC8);
  EXPECT_TRUE(CrcMatches(compl_.data(), compl_.size(), true));
  EXPECT_FALSE(CrcMatches(compl_.data(), compl_.size(), false));
}

struct FrameCase {
  const char* name;
  bool serial;
  int extended;
  std::uint8_t address;
  std::uint8_t counterBefore;
  Bytes expected;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameModes : public EngineFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameModes, BuildsTheWorkedExampleFrames) {
  const auto& fc = GetParam();
  c.UseSerialNumber = fc.serial;
  c.SerialNumber = "10203040";
  c.ExtendedProtocol = fc.extended;
  c.NetAddress = fc.address;
  c.SequenceCounter = fc.counterBefore;
  // No answer is scripted, so the exchange fails, but the first frame it wrote is still recorded.
  EXPECT_THROW(c.Exchange(req), std::runtime_error);
  ASSERT_FALSE(port->written.empty());
  EXPECT_EQ(port->written[0], fc.expected);
}

// N is address, body, CRC. S is header FF 7F 00, the serial "10203040" as eight ASCII bytes, then
// the body without its slot byte. NX has byte 3 = 0x0E = 14, the whole frame length including CRC;
// counter 4 becomes 5 in byte 4, and the address follows at byte 6.
INSTANTIATE_TEST_SUITE_P(
    Examples, FrameModes,
    ::testing::Values(
        FrameCase{"N", false, 0, 1, 0, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCA, 0x45}},
        FrameCase{"S", true, 0, 0, 0, {0xFF, 0x7F, 0x00, 0x31, 0x30, 0x32, 0x30, 0x33, 0x30, 0x34, 0x30, 0x03, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xFF}},
        FrameCase{"NX", false, 1, 1, 4, {0xFF, 0x7F, 0x03, 0x0E, 0x05, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x6F}},
        // An extended flag other than 1 means the plain protocol.
        FrameCase{"N_ext2", false, 2, 1, 0, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCA, 0x45}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFixture, ControllerPreFrameGoesFirstOnEveryAttempt) {
  c.NetAddress = 1;
  c.ControllerMode = true;
  c.Retries = 1;
  EXPECT_EQ(failureText(), "Нет связи с электросчетчиком");
  // The pre-frame fails on its own attempts (two) and ends the request before the real frame.
  ASSERT_EQ(port->written.size(), 2u);
  // Address 1 and function 0x21 open the pre-frame; the rest is compared byte for byte.
  EXPECT_EQ(port->written[0], (Bytes{0x01, 0x21, 0x37, 0x08, 0x24, 0x80, 0xDB, 0x28}));
}

TEST_F(EngineFixture, ControllerPreFrameStatusEndsTheRequestWithItsAnswer) {
  c.NetAddress = 1;
  c.ControllerMode = true;
  port->respond = [](const Bytes& f) {
    // The controller refuses the pre-frame with status 5; the request is never sent.
    return std::vector<Bytes>{withCrc({0x01, static_cast<std::uint8_t>(f[1] | 0x80), f[2], 0x05}, false)};
  };
  // The pre-frame's status becomes the result, and req.answer points at the pre-frame's answer,
  // function 0x21 with bit 7 set.
  EXPECT_EQ(c.Exchange(req), 5);
  ASSERT_NE(req.answer, nullptr);
  EXPECT_EQ(req.answer[1] & 0x7F, 0x21);
  // Address, function, parameter and status; the CRC is not counted.
  EXPECT_EQ(req.answerLength, 4);
  EXPECT_EQ(port->written.size(), 1u);
}

TEST_F(EngineFixture, ExtendedPreFrameCarriesTheComplementedCounterAndKeepsIt) {
  c.NetAddress = 1;
  c.ExtendedProtocol = 1;
  c.ControllerMode = true;
  c.SequenceCounter = 4;
  port->respond = [](const Bytes& f) {
    // The answer copies the counter byte f[4] and the parameter bytes f[7], f[8]; the length byte
    // becomes 10 + 2 = 12 so that it counts the CRC.
    Bytes a{0xFF, 0x7F, 0x03, 0x0C, f[4], 0x00, 0x01, f[7], f[8], 0x00};
    a[3] = static_cast<std::uint8_t>(a.size() + 2);
    return std::vector<Bytes>{withCrc(a, true)};
  };
  EXPECT_EQ(c.Exchange(req), 0);
  ASSERT_EQ(port->written.size(), 2u);
  // The request's frame is built (counter 4 -> 5) before the pre-frame goes out.
  EXPECT_EQ(port->written[0][4], static_cast<std::uint8_t>(~5));
  // The request frame carries 5 uncomplemented, and sending the pre-frame does not advance the
  // counter again.
  EXPECT_EQ(port->written[1][4], 5);
  EXPECT_EQ(c.SequenceCounter, 5);
}

TEST_F(EngineFixture, SilentMeterIsTriedRetriesPlusOneTimes) {
  // Retries 2 gives three attempts, each counted as a transaction and a receive error, and each
  // purges the port once.
  c.Retries = 2;
  EXPECT_EQ(failureText(), "Нет связи с электросчетчиком");
  const auto s = c.GetStatistics();
  EXPECT_EQ(s.transactions, 3u);
  EXPECT_EQ(s.receiveErrors, 3u);
  EXPECT_EQ(s.successful, 0u);
  EXPECT_EQ(port->purges, 3);
  // "2" is the code for no answer, the same code FiveBytesIsNoAnswer expects.
  EXPECT_EQ(c.LastAnswerText, "2");
  // singleAttempt overrides Retries: one write only.
  req.singleAttempt = true;
  port->written.clear();
  failureText();
  EXPECT_EQ(port->written.size(), 1u);
}

TEST_F(EngineFixture, EchoedFrameIsCode4UnlessTheCheckIsSkippedOnce) {
  c.NetAddress = 1;
  c.Retries = 1;
  // The port hands back the written frame itself.
  port->respond = [](const Bytes& f) { return std::vector<Bytes>{f}; };
  EXPECT_EQ(failureText(), "Принято эхо от передатчика\nВозможно неправильно выбран тип интерфейса");
  // Retries 1 gives two attempts, and both echoes are counted.
  EXPECT_EQ(c.GetStatistics().echoes, 2u);
  EXPECT_EQ(c.LastAnswerText, "4");
  // Judged as an answer, the echo of a read passes: same address, function and parameter.
  c.SkipEchoCheckOnce();
  EXPECT_EQ(c.Exchange(req), 0);
  // The skip lives for one exchange only.
  EXPECT_EQ(failureText().substr(0, 20), std::string("Принято эхо от передатчика").substr(0, 20));
}

TEST_F(EngineFixture, AnswerForAnotherParameterIsStatus8AndNotRepeated) {
  c.Retries = 3;
  // Address 0 matches the default NetAddress and 0x83 is 0x03 with bit 7, but parameter 0x14
  // differs from the 0x00 sent.
  port->respond = [](const Bytes&) { return std::vector<Bytes>{withCrc({0x00, 0x83, 0x14, 0x00}, false)}; };
  // Status 8 is a finished transaction, counted as successful and not retried despite Retries 3.
  EXPECT_EQ(c.Exchange(req), 8);
  EXPECT_EQ(port->written.size(), 1u);
  EXPECT_EQ(c.GetStatistics().successful, 1u);
}

TEST_F(EngineFixture, SuccessfulAnswerSetsPointerLengthAndStatistics) {
  c.NetAddress = 7;
  answerN(7, {0x11, 0x22, 0x33}, 0);
  EXPECT_EQ(c.Exchange(req), 0);
  ASSERT_EQ(req.answerLength, 7);  // slot, function, parameter, status, 3 data
  EXPECT_EQ(req.answer[4], 0x11);
  EXPECT_EQ(req.answer[6], 0x33);
  EXPECT_EQ(req.answer[7], 0);  // first CRC byte overwritten
  const auto s = c.GetStatistics();
  // Sent: address, five body bytes and two CRC bytes = 8. Received: four header bytes, three data
  // bytes and two CRC bytes = 9.
  EXPECT_EQ(s.bytesSent, 8u);
  EXPECT_EQ(s.bytesReceived, 9u);
  EXPECT_GT(s.LastSuccessTime, 0);
  EXPECT_GE(s.LastSuccessTime, s.FirstExchangeTime);
}

struct BadAnswer {
  const char* name;
  bool serial;
  int extended;
  // Built from the frame actually written, so an answer can copy its counter and parameter.
  std::function<Bytes(const Bytes& frame)> answer;
  int code;  // failure code expected, 0 = accepted
};

void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class AnswerValidation : public EngineFixture, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(AnswerValidation, JudgesTheAnswer) {
  const auto& bc = GetParam();
  c.NetAddress = 1;
  c.UseSerialNumber = bc.serial;
  // Wildcards in the mask match any character, which is why another meter's serial is accepted
  // below.
  c.SerialNumber = "1020????";
  c.ExtendedProtocol = bc.extended;
  port->respond = [&](const Bytes& f) { return std::vector<Bytes>{bc.answer(f)}; };
  // Only code 0 must pass; any other code must throw and leave its number in LastAnswerText.
  if (bc.code == 0) {
    EXPECT_NO_THROW(c.Exchange(req));
  } else {
    EXPECT_THROW(c.Exchange(req), std::runtime_error);
    EXPECT_EQ(c.LastAnswerText, std::to_string(bc.code));
  }
}

namespace {
// NX answer: header FF 7F 03, a length byte set to 12, the request's counter plus counterDelta,
// then address, the parameter bytes f[7] and f[8], and status 0, with a complemented CRC.
Bytes nx(const Bytes& f, std::uint8_t counterDelta, std::uint8_t address) {
  Bytes a{0xFF, 0x7F, 0x03, 0, static_cast<std::uint8_t>(f[4] + counterDelta), 0x00, address, f[7], f[8], 0x00};
  a[3] = static_cast<std::uint8_t>(a.size() + 2);
  return withCrc(a, true);
}
// S answer: header, eight serial characters, function, the byte after the request's function
// (f[12]) and status 0, with a complemented CRC; keep cuts the result, and 99 leaves it whole.
Bytes sMode(const Bytes& f, const char* serial, std::uint8_t function, std::size_t keep = 99) {
  Bytes a{0xFF, 0x7F, 0x00};
  for (int i = 0; i < 8; ++i) a.push_back(static_cast<std::uint8_t>(serial[i]));
  for (std::uint8_t b : {function, f[12], std::uint8_t{0}}) a.push_back(b);
  a = withCrc(a, true);
  if (keep < a.size()) a.resize(keep);
  return a;
}
}  // namespace

// Six bytes is the shortest answer accepted, and bit 7 of the function is allowed. Five bytes
// counts as no answer (2). A bad or wrongly complemented CRC, another address, a wrong NX counter
// or address, and a wrong S function are all corrupt answers (3).
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerValidation,
    ::testing::Values(
        BadAnswer{"SixByteAnswerAccepted", false, 0, [](const Bytes& f) { return withCrc({0x01, f[1], f[2], 0x00}, false); }, 0},
        BadAnswer{"FunctionBit7Accepted", false, 0, [](const Bytes& f) { return withCrc({0x01, static_cast<std::uint8_t>(f[1] | 0x80), f[2], 0x00}, false); }, 0},
        BadAnswer{"FiveBytesIsNoAnswer", false, 0, [](const Bytes& f) { return withCrc({0x01, f[1], f[2]}, false); }, 2},
        BadAnswer{"BadCrc", false, 0, [](const Bytes& f) { auto a = withCrc({0x01, f[1], f[2], 0x00}, false); a.back() ^= 1; return a; }, 3},
        BadAnswer{"ComplementedCrcInModeN", false, 0, [](const Bytes& f) { return withCrc({0x01, f[1], f[2], 0x00}, true); }, 3},
        BadAnswer{"OtherAddress", false, 0, [](const Bytes& f) { return withCrc({0x02, f[1], f[2], 0x00}, false); }, 3},
        BadAnswer{"ExtendedGood", false, 1, [](const Bytes& f) { return nx(f, 0, 1); }, 0},
        BadAnswer{"ExtendedWrongCounter", false, 1, [](const Bytes& f) { return nx(f, 1, 1); }, 3},
        BadAnswer{"ExtendedWrongAddress", false, 1, [](const Bytes& f) { return nx(f, 0, 9); }, 3},
        BadAnswer{"SerialGoodOtherSerialAccepted", true, 0, [](const Bytes& f) { return sMode(f, "10209999", 0x83); }, 0},
        BadAnswer{"SerialWrongFunction", true, 0, [](const Bytes& f) { return sMode(f, "10203040", 0x04); }, 3},
        // Valid CRC but too short to carry function, parameter and status after the header.
        BadAnswer{"SerialHeaderOnly", true, 0, [](const Bytes&) { return withCrc({0xFF, 0x7F, 0x00, '1', '0', '2', '0', '3', '0'}, true); }, 3},
        BadAnswer{"SerialTruncated", true, 0, [](const Bytes& f) { return sMode(f, "10203040", 0x83, 12); }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFixture, SerialAnswerLeavesTheMetersSerialInLastAnswerText) {
  c.UseSerialNumber = true;
  c.SerialNumber = "1020????";
  port->respond = [](const Bytes& f) { return std::vector<Bytes>{sMode(f, "10203040", 0x03)}; };
  EXPECT_EQ(c.Exchange(req), 0);
  EXPECT_EQ(c.LastAnswerText, "10203040");
  EXPECT_EQ(req.answerLength, 4);
}

// The first read waits the request's 1234 ms and later ones 500 ms; the read limit shrinks from
// 254 by what has arrived: 254 - 3 = 251, then 254 - 8 = 246.
TEST_F(EngineFixture, ExtendedReceiveWaitsForTheLengthByteAndTheWholeAnswer) {
  c.NetAddress = 1;
  c.ExtendedProtocol = 1;
  port->respond = [](const Bytes& f) {
    const Bytes a = nx(f, 0, 1);
    // Three bytes first: the length byte has not arrived yet.
    return std::vector<Bytes>{Bytes(a.begin(), a.begin() + 3), Bytes(a.begin() + 3, a.begin() + 8), Bytes(a.begin() + 8, a.end())};
  };
  req.timeout = 1234;
  EXPECT_EQ(c.Exchange(req), 0);
  EXPECT_EQ(port->readTimeouts, (std::vector<int>{1234, 500, 500}));
  EXPECT_EQ(port->readMax, (std::vector<int>{254, 251, 246}));
}

// In a probe, every read is capped at the request's answerLength (30), and a three-byte header
// alone is code 3, counted as a receive error.
TEST_F(EngineFixture, ProbeCapsEveryReadAndCallsShortAnswersCorrupt) {
  c.UseSerialNumber = true;
  c.SerialNumber = "????????";
  req.answerLength = 30;
  port->respond = [](const Bytes&) { return std::vector<Bytes>{Bytes{0xFF, 0x7F, 0x00}}; };
  EXPECT_THROW(c.ProbeExchange(req), std::runtime_error);
  EXPECT_EQ(c.LastAnswerText, "3");
  EXPECT_EQ(c.GetStatistics().receiveErrors, 1u);
  EXPECT_EQ(port->readMax.back(), 30);
  // The probe does not check the function after the serial number; only the final comparison does.
  port->respond = [](const Bytes& f) { return std::vector<Bytes>{sMode(f, "10203040", 0x04)}; };
  req.answerLength = 30;
  // The probe accepts the frame, and the final comparison finds function 0x04, which gives the
  // mismatch status 8 as for a wrong parameter.
  EXPECT_EQ(c.ProbeExchange(req), 8);
}

TEST_F(EngineFixture, ShortWriteIsTransmitError) {
  // The fake writes one byte fewer than asked.
  port->writeShortBy = 1;
  EXPECT_EQ(failureText(), "Ошибка при передаче");
  EXPECT_EQ(c.GetStatistics().transmitErrors, 1u);
}

TEST_F(EngineFixture, CancelFromThePortEndsTheExchangeAtOnce) {
  c.Retries = 5;
  // A cancel thrown by the port passes straight out: one write despite Retries 5.
  port->respond = [](const Bytes&) -> std::vector<Bytes> { throw std::runtime_error(kCancelledByUser); };
  EXPECT_EQ(failureText(), kCancelledByUser);
  EXPECT_EQ(port->written.size(), 1u);
}

TEST_F(EngineFixture, CancelDuringABrokenAnswerIsTheCancelNotTheBrokenAnswer) {
  // "Отмена" pressed while a slow line still brought the tail of an answer: the port
  // returned what it had, the CRC of that is wrong, and the person is told he cancelled.
  c.Retries = 3;
  TWait wait;
  port->respond = [this](const Bytes& f) {
    // Cancel is pressed before the port returns six bytes whose CRC cannot match.
    ui.cancelWait();
    return std::vector<Bytes>{Bytes{f[0], f[1], f[2], 0, 0x12, 0x34}};
  };
  EXPECT_EQ(failureText(), kCancelledByUser);
  EXPECT_EQ(port->written.size(), 1u);
}

TEST_F(EngineFixture, RandomAnswersNeverCrashOrOverrun) {
  // A fixed seed makes any failing round repeat.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    // Rounds cycle through all four combinations of serial and extended addressing.
    const int mode = round % 4;
    c.UseSerialNumber = mode & 1;
    c.ExtendedProtocol = (mode >> 1) & 1;
    // Lengths run from 0 to 299, the empty answer included.
    const int length = static_cast<int>(rng() % 300);
    port->respond = [&](const Bytes& f) {
      Bytes a(static_cast<std::size_t>(length));
      for (auto& b : a) b = static_cast<std::uint8_t>(rng());
      // Now and then a plausible header, so deeper checks run too.
      if (length > 8 && rng() % 2) std::copy(f.begin(), f.begin() + std::min<std::size_t>(f.size(), 8), a.begin());
      // About half the time the CRC is made right in the form the mode expects, so the checks
      // after the CRC run as well.
      if (length > 4 && rng() % 2) a = withCrc(Bytes(a.begin(), a.end() - 2), c.UseSerialNumber || c.ExtendedProtocol);
      return std::vector<Bytes>{a, a};
    };
    try {
      const auto status = c.Exchange(req);
      // Whatever bytes arrive, an accepted answer's length stays between 4 and the buffer size.
      ASSERT_LE(req.answerLength, TConnection::kBufferSize);
      ASSERT_GE(req.answerLength, 4);
      (void)status;
    } catch (const std::runtime_error&) {
    }
  }
}

namespace {

struct ReportLine {
  std::string label, value;
  std::size_t valueColumn;  // in characters, as the box shows them
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "Щит" is 6 bytes and 3
// characters.
std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The counter lines of the report: the label up to its colon, the value after the blanks.
std::vector<ReportLine> reportLines(const std::string& text) {
  std::vector<ReportLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the last colon on the line; lines with none, such as blank lines and the closing
    // question, are skipped.
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    // The value column is the number of characters before the value, so Cyrillic labels are
    // measured as the box shows them.
    const auto value = line.find_first_not_of(" \t", colon + 1);
    lines.push_back({line.substr(0, colon + 1), value == std::string::npos ? "" : line.substr(value),
                     value == std::string::npos ? 0 : characters(line.substr(0, value))});
  }
  return lines;
}

}  // namespace

TEST(Statistics, ReportTextAndRate) {
  TLinkStatistics s;
  s.transactions = 4;
  s.successful = 3;
  s.transmitErrors = 1;
  s.echoes = 1234567;
  s.bytesSent = 100;
  s.bytesReceived = 150;
  s.FirstExchangeTime = 46000.0;
  s.LastSuccessTime = 46000.0 + 10.5 / 86400.0;  // 10 whole seconds
  const std::string t = StatisticsReportText(s);
  // 1 failed of 4 transactions gives 25.00 %; (100 + 150) bytes over 10 whole seconds gives 25.00
  // bytes per second.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Общее количество транзакций:", "4"},     {"Транзакции без ошибок:", "3"},
      {"Транзакции с ошибкой передачи:", "1"},   {"Транзакции с ошибкой приема:", "0"},
      {"Транзакции с ошибкой CRC:", "0"},        {"Транзакции с эхом:", "1234567"},
      {"Количество переданных байт:", "100"},    {"Количество принятых байт:", "150"},
      {"% транзакций с ошибками:", "25.00"},     {"Средняя скорость обмена(байт/с):", "25.00"}};
  const auto lines = reportLines(t);
  ASSERT_EQ(lines.size(), expected.size()) << t;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].label, expected[i].first);
    EXPECT_EQ(lines[i].value, expected[i].second);
    // Every value starts in the same column, so the box shows them as one column.
    EXPECT_EQ(lines[i].valueColumn, lines[0].valueColumn) << lines[i].label;
  }
  // The text opens with two newlines before the first label.
  EXPECT_EQ(t.rfind("\n\nОбщее количество транзакций:", 0), 0u);
  EXPECT_NE(t.find("25.00\n\nОбнулить счетчики ?"), std::string::npos);
  // The question ends the text with nothing after it.
  EXPECT_EQ(t.size() - t.rfind("Обнулить счетчики ?"), std::string("Обнулить счетчики ?").size());
  // 0.9 s rounds down to zero whole seconds, and the rate is then shown as 0.00.
  s.LastSuccessTime = 46000.0 + 0.9 / 86400.0;
  EXPECT_EQ(reportLines(StatisticsReportText(s)).back().value, "0.00");
  EXPECT_EQ(reportLines(StatisticsReportText(TLinkStatistics{}))[8].value, "0.00");
  // The title starts with a Latin C, the rest is Cyrillic.
  EXPECT_EQ(std::string(kStatisticsTitle), "C" + std::string("татистика обмена"));
}

TEST_F(EngineFixture, ResetStatisticsStartsTheClockAgain) {
  answerN(0);
  c.Exchange(req);
  c.ResetStatistics();
  // A reset clears the start time to 0 until the next exchange sets it again.
  EXPECT_EQ(c.GetStatistics().FirstExchangeTime, 0);
  EXPECT_EQ(c.GetStatistics().transactions, 0u);
  c.Exchange(req);
  EXPECT_GT(c.GetStatistics().FirstExchangeTime, 0);
}
