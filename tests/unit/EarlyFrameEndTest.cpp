// A serial answer ends a short confirmation silence after it is whole and valid, not a
// full gap later; everything that is not a whole answer keeps the classic outcome.
// The line is scripted in virtual time (TimedLinePort), so the silences are exact.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Clock.h"
#include "Connection.h"
#include "Crc16.h"
#include "Description.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "TimedLinePort.h"
#include "com/Com.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kReadParam0[] = {0, 0x03, 0x00, 0x00, 0x00, 0x00};
constexpr std::int64_t kChar = 4167;  // one character at 2400 baud
constexpr std::int64_t kGap = 132'000;
constexpr std::int64_t kConfirm = 12'500;

Bytes withCrc(Bytes b, bool complemented) {
  b.resize(b.size() + 2);
  PutCrc(b.data(), b.size() - 2, complemented);
  return b;
}

// The answer a meter gives to frame f in the connection's mode: the header of the
// request, then function, parameter, status 0 and data, then the CRC.
Bytes answerTo(const TConnection& c, const Bytes& f, const Bytes& data) {
  const int fn = c.BodyOffset();
  Bytes a(f.begin(), f.begin() + fn + 2);
  a.push_back(0);
  a.insert(a.end(), data.begin(), data.end());
  if (c.ExtendedProtocol == 1) a[3] = static_cast<std::uint8_t>(a.size() + 2);
  return withCrc(a, c.UseSerialNumber || c.ExtendedProtocol == 1);
}

struct LineFixture : ::testing::Test {
  ScriptedUi ui;
  TConnection c;
  TimedLinePort* line = nullptr;
  TFrameRequest req;

  void SetUp() override {
    auto p = std::make_unique<TimedLinePort>();
    line = p.get();
    c.Port = std::move(p);
    c.NetAddress = 1;
    req.body = kReadParam0;
    req.bodyLength = sizeof kReadParam0;
  }
  std::string outcome() {
    try {
      return "status " + std::to_string(c.Exchange(req));
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // The moment the last read of the exchange ended.
  std::int64_t endedUs() const { return line->readEndsUs.back(); }
};

struct ModeCase {
  const char* name;
  bool serial;
  int extended;
};
void PrintTo(const ModeCase& m, std::ostream* os) { *os << "mode " << m.name; }

class EveryMode : public LineFixture, public ::testing::WithParamInterface<ModeCase> {};

}  // namespace

TEST_P(EveryMode, WholeAnswerEndsAfterTheConfirmationSilenceAndTheSwitchRestoresTheGap) {
  c.UseSerialNumber = GetParam().serial;
  c.SerialNumber = "10203040";
  c.ExtendedProtocol = GetParam().extended;
  Bytes answer;
  line->respond = [&](const Bytes& f) {
    answer = answerTo(c, f, {0x11, 0x22, 0x33});
    return onWire(answer, 30'000);
  };
  EXPECT_EQ(outcome(), "status 0");
  const std::int64_t lastByte = 30'000 + static_cast<std::int64_t>(answer.size() - 1) * kChar;
  EXPECT_EQ(endedUs(), lastByte + kConfirm);
  EXPECT_EQ(req.answerLength, 7);

  c.EarlyFrameEnd = false;
  EXPECT_EQ(outcome(), "status 0");
  EXPECT_EQ(endedUs(), lastByte + kGap);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ModeCase{"N", false, 0}, ModeCase{"S", true, 0}, ModeCase{"NX", false, 1},
                                           ModeCase{"SX", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// In mode N the answer 01 03 00 00 AA BB c1 c2 11 22 c3 c4 holds a prefix of eight bytes
// whose last two are its CRC: a whole answer in its own right, until byte nine arrives.
TEST_F(LineFixture, PrefixThatChecksIsReadWholeWhenTheRestComesWithinTheSilence) {
  const Bytes prefix = withCrc({0x01, 0x03, 0x00, 0x00, 0xAA, 0xBB}, false);
  Bytes whole = prefix;
  whole.insert(whole.end(), {0x11, 0x22});
  whole = withCrc(whole, false);
  ASSERT_TRUE(CrcMatches(prefix.data(), prefix.size(), false));
  line->respond = [&](const Bytes&) {
    auto bytes = onWire(Bytes(whole.begin(), whole.begin() + 8), 0);
    // The ninth byte comes after a pause of two characters, inside the silence.
    for (auto b : onWire(Bytes(whole.begin() + 8, whole.end()), 7 * kChar + 3 * kChar - 1)) bytes.push_back(b);
    return bytes;
  };
  EXPECT_EQ(outcome(), "status 0");
  EXPECT_EQ(req.answerLength, static_cast<int>(whole.size()) - 2);
  EXPECT_EQ(req.answer[5], 0xBB);
  EXPECT_EQ(req.answer[9], 0x22);
}

TEST_F(LineFixture, PauseInsideAnAnswerThatIsNotYetWholeWaitsForTheRest) {
  // 40 ms without a byte: longer than the confirmation silence, shorter than the gap.
  line->respond = [&](const Bytes& f) {
    const Bytes a = answerTo(c, f, {0x10, 0x20, 0x30, 0x40});
    auto bytes = onWire(Bytes(a.begin(), a.begin() + 5), 0);
    for (auto b : onWire(Bytes(a.begin() + 5, a.end()), 4 * kChar + 40'000)) bytes.push_back(b);
    return bytes;
  };
  EXPECT_EQ(outcome(), "status 0");
  EXPECT_EQ(req.answerLength, 8);
}

TEST_F(LineFixture, BytesAfterAWholeFrameGiveTheClassicOutcome) {
  for (const bool early : {true, false}) {
    c.EarlyFrameEnd = early;
    line->respond = [&](const Bytes& f) {
      Bytes a = answerTo(c, f, {0x10});
      a.insert(a.end(), {0x55, 0x00, 0xA5});
      return onWire(a, 0);
    };
    EXPECT_EQ(outcome(), "Ошибка CRC в принятом сообщении") << "early " << early;
    EXPECT_EQ(endedUs(), 9 * kChar + kGap) << "early " << early;
  }
}

TEST_F(LineFixture, EchoFollowedByTheAnswerGivesTheClassicOutcome) {
  struct Case {
    std::int64_t answerAfterUs;
    const char* outcome;
  };
  // Close behind the echo the two run together; after the gap the echo stands alone.
  const Case cases[] = {{20'000, "Ошибка CRC в принятом сообщении"},
                        {200'000, "Принято эхо от передатчика\nВозможно неправильно выбран тип интерфейса"}};
  for (const Case& k : cases)
    for (const bool early : {true, false}) {
      c.EarlyFrameEnd = early;
      line->respond = [&](const Bytes& f) {
        auto bytes = onWire(f, 0);
        for (auto b : onWire(answerTo(c, f, {0x10}), static_cast<std::int64_t>(f.size()) * kChar + k.answerAfterUs))
          bytes.push_back(b);
        return bytes;
      };
      EXPECT_EQ(outcome(), k.outcome) << "early " << early << " after " << k.answerAfterUs;
    }
}

TEST_F(LineFixture, ShortOrBrokenAnswersKeepTheirTextsAndWaitTheGap) {
  struct Case {
    int cut;      // bytes of the answer sent
    bool flip;    // last CRC byte flipped
    const char* outcome;
  };
  const Case cases[] = {{5, false, "Нет связи с электросчетчиком"},
                        {7, false, "Ошибка CRC в принятом сообщении"},
                        {8, true, "Ошибка CRC в принятом сообщении"}};
  for (const Case& k : cases) {
    line->respond = [&](const Bytes& f) {
      Bytes a = answerTo(c, f, {0x10, 0x20});
      a.resize(static_cast<std::size_t>(k.cut));
      if (k.flip) a.back() ^= 0x01;
      return onWire(a, 0);
    };
    EXPECT_EQ(outcome(), k.outcome) << k.cut;
    EXPECT_EQ(endedUs(), (k.cut - 1) * kChar + kGap) << k.cut;
  }
}

TEST(ConfirmSilence, IsThreeCharactersOfTheLineAndAtLeastTwoMilliseconds) {
  struct Case {
    std::uint32_t baud;
    std::uint8_t parity, stopBits;
    std::int64_t us;
  };
  const Case cases[] = {{2400, kParityNone, 1, 12'500}, {2400, kParityEven, 1, 13'750}, {9600, kParityNone, 1, 3'125},
                        {9600, kParityNone, 2, 3'437}, {19200, kParityNone, 1, 2'000}, {115200, kParityOdd, 1, 2'000},
                        {300, kParityNone, 1, 100'000}};
  for (const Case& k : cases) {
    TSerialParams p;
    p.baud = k.baud;
    p.parity = k.parity;
    p.stopBits = k.stopBits;
    EXPECT_EQ(ConfirmSilenceUs(p), k.us) << k.baud;
  }
}

// The switch lives in the settings file; every connection opened reads it.
TEST(EarlyFrameEndSwitch, SettingsKeyTurnsItOffAndABadValueNamesTheKey) {
  TempDir home;
  ScopedProgramFolder folder(home.path());
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  std::filesystem::create_directory(home.file("ports"));
  std::filesystem::create_symlink(name, home.file("ports/COM5"));
  const auto settings = [&](const char* text) { std::ofstream(home.file("zpr417.cfg")) << text; };

  TConnection c;
  ConnectDescription(c, "RS232(5)");
  EXPECT_TRUE(c.EarlyFrameEnd);
  settings("[common]\r\nearly_frame_end=0\r\n");
  ConnectDescription(c, "RS232(5)");
  EXPECT_FALSE(c.EarlyFrameEnd);
  settings("[common]\r\nearly_frame_end=1\r\n");
  ConnectDescription(c, "RS232(5)");
  EXPECT_TRUE(c.EarlyFrameEnd);
  settings("[common]\r\nearly_frame_end=off\r\n");
  try {
    ConnectDescription(c, "RS232(5)");
    ADD_FAILURE() << "a bad value was taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("early_frame_end"), std::string::npos) << e.what();
  }
  c.Port->Close();
  ::close(master);
}

// The real serial port over a pty at 2400 baud: the whole answer ends the read within
// the confirmation silence, the classic read a full gap (132 ms) after the last byte.
TEST(EarlyFrameEndOnALine, RealPortEndsAWholeAnswerLongBeforeTheGap) {
  TempDir home;
  ScopedProgramFolder folder(home.path());
  ScriptedUi ui;
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  std::filesystem::create_directory(home.file("ports"));
  std::filesystem::create_symlink(name, home.file("ports/COM5"));
  TConnection c;
  ConnectDescription(c, "RS232[1](5,2400)");
  const Bytes answer = withCrc({0x01, 0x03, 0x00, 0x00, 0x42}, false);
  TFrameRequest req;
  req.body = kReadParam0;
  req.bodyLength = sizeof kReadParam0;
  const auto timedExchange = [&] {
    std::thread meter([&] {
      std::uint8_t buf[64];
      for (int got = 0; got < 8;) got += static_cast<int>(std::max<ssize_t>(0, ::read(master, buf, sizeof buf)));
      const auto w = ::write(master, answer.data(), answer.size());
      (void)w;
    });
    const std::int64_t t0 = monotonicUs();
    const int status = c.Exchange(req);
    const std::int64_t ms = (monotonicUs() - t0) / 1000;
    meter.join();
    EXPECT_EQ(status, 0);
    return ms;
  };
  EXPECT_LT(timedExchange(), 100);
  c.EarlyFrameEnd = false;
  EXPECT_GE(timedExchange(), static_cast<std::int64_t>(dynamic_cast<const TCom&>(*c.Port).Timeouts().interChar));
  c.Port->Close();
  ::close(master);
}
