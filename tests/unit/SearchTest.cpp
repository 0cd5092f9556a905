// The meter search: the serial-number range, the walk over masks, the probe on the wire,
// and the whole search on a line of virtual meters.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

#include "Clock.h"
#include "Connection.h"
#include "Crc16.h"
#include "FaultInjector.h"
#include "FakePort.h"
#include "IniFile.h"
#include "LoopbackPort.h"
#include "MeterSearch.h"
#include "Probe.h"
#include "ProbeTiming.h"
#include "PtyTransport.h"
#include "ScriptedUi.h"
#include "SearchSettings.h"
#include "SerialMask.h"
#include "TempDir.h"
#include "TreeWalk.h"
#include "VirtualLine.h"
#include "com/Com.h"

namespace {

// Runs the same check the search uses and records a test failure when it refuses. It falls back to
// a default-constructed TSearchBounds so that the calling test can go on. With both arguments
// empty the range is 00000000..99999999.
TSearchBounds bounds(const std::string& low = "", const std::string& high = "") {
  const TBoundsCheck check = CheckBounds(low, high);
  EXPECT_TRUE(check.bounds) << check.error;
  return check.bounds.value_or(TSearchBounds{});
}

// A '?' in the mask accepts any character. Only the first mask.size() characters are compared, so
// a 10-character serial is matched on its first eight. The serial must be at least as long as the
// mask.
bool matches(const std::string& mask, const std::string& serial) {
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] != '?' && mask[i] != serial[i]) return false;
  return true;
}

// A line of meters as the walk sees it: who answers a mask, and every mask asked.
struct ScriptedMeters {
  // The meters present on the line, each with ten characters. Only the first eight are ever
  // compared with a mask.
  std::vector<std::string> serials;
  // Every mask asked, in order. The tests compare this with the walk's expected sequence of
  // probes.
  std::vector<std::string> probed;

  TProbeAnswer operator()(const std::string& mask) {
    probed.push_back(mask);
    TProbeAnswer a;
    int n = 0;
    for (const auto& s : serials)
      if (matches(mask, s)) {
        ++n;
        a.serial = s.substr(0, 8);
      }
    a.result = n == 0 ? ProbeResult::NoAnswer : n == 1 ? ProbeResult::OneMeter : ProbeResult::SeveralMeters;
    a.answered = n > 0;
    return a;
  }
};

struct WalkRun {
  WalkEnd end;
  std::vector<std::string> found;
  std::vector<std::string> probed;
};

// wanted 0 puts no limit on the count. cancelAfter -1 never cancels. Otherwise cancelled turns
// true once that many probes have been made. With cancelAfter 3, the walk stops after the third
// probe.
WalkRun walk(std::vector<std::string> serials, const TSearchBounds& b, int wanted = 0, int cancelAfter = -1) {
  ScriptedMeters meters{std::move(serials), {}};
  TTreeWalk w(b, wanted);
  TWalkCallbacks cb;
  cb.probe = [&](const std::string& m) { return meters(m); };
  cb.cancelled = [&] { return cancelAfter >= 0 && static_cast<int>(meters.probed.size()) >= cancelAfter; };
  const WalkEnd end = w.Run(cb);
  return {end, w.Found(), meters.probed};
}

std::vector<std::string> range(const std::string& prefix, const std::string& chars, const std::string& suffix) {
  std::vector<std::string> masks;
  for (char c : chars) masks.push_back(prefix + c + suffix);
  return masks;
}

}  // namespace

// ---- range and masks ----------------------------------------------------------------

TEST(SearchRange, AdvanceRunsEachPositionFromLowToHighWithLettersAfterNine) {
  // Position k is 1-based. Advance moves that position to the next character allowed between the
  // padded bounds and returns false once it stands on the high bound's character. On false the
  // mask is left as it was.
  const TSearchBounds b = bounds("1A", "3CZ");  // 1A000000 .. 3CZ99999
  struct Case {
    std::string mask;
    int k;
    bool moved;
    std::string after;
  } cases[] = {
      {"????????", 1, true, "1???????"},  // "?" takes the low bound's character
      {"1???????", 1, true, "2???????"},
      {"3???????", 1, false, "3???????"},  // the high bound's character is the end
      {"1???????", 2, true, "1A??????"},
      {"19??????", 2, true, "1A??????"},   // letters are not in the low bound's run
      {"1A??????", 2, true, "1B??????"},
      {"1C??????", 2, false, "1C??????"},
      {"1C8?????", 3, true, "1C9?????"},
      {"1C9?????", 3, true, "1CA?????"},   // 9 is followed by A, never by ":"
      {"1CY?????", 3, true, "1CZ?????"},
      {"1CZ?????", 3, false, "1CZ?????"},
      {"1CZ9????", 4, false, "1CZ9????"},
  };
  // The mask is copied because Advance changes it in place. Both the returned flag and the
  // resulting mask are checked.
  for (const auto& c : cases) {
    std::string mask = c.mask;
    EXPECT_EQ(Advance(mask, c.k, b), c.moved) << c.mask << " at " << c.k;
    EXPECT_EQ(mask, c.after) << c.mask << " at " << c.k;
  }
}

// An empty bound means the whole range. The low bound is padded with '0' and the high bound with
// '9', and lower-case letters are raised. A refusal is recognised by a fragment of the message,
// such as the one naming the first position where low exceeds high.
TEST(SearchRange, BoundsAreUpperCasedPaddedAndCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string low, high;
    std::string wantLow, wantHigh;  // empty: refused
    std::string errorPart;
  } cases[] = {
      {"", "", "00000000", "99999999", ""},
      {"100", "199", "10000000", "19999999", ""},
      {"0a", "zz", "0A000000", "ZZ999999", ""},
      {"123456789", "", "", "", "длиннее 8"},
      {"", "12-4", "", "", "'-'"},
      {"1?", "", "", "", "'?'"},
      {"", "ф", "", "", "недопустимый"},
      {"50", "49999999", "", "", "позиции 1"},    // 5 above 4
      {"0B", "0A", "", "", "позиции 2"},          // letters keep their order
      {"A", "9", "", "", "позиции 1"},            // A comes after 9
  };
  for (const auto& c : cases) {
    const TBoundsCheck check = CheckBounds(c.low, c.high);
    // An empty wantLow marks a case that must be refused. errorPart must then appear in the
    // message.
    if (c.wantLow.empty()) {
      EXPECT_FALSE(check.bounds) << c.low << " / " << c.high;
      EXPECT_NE(check.error.find(c.errorPart), std::string::npos) << check.error;
    } else {
      ASSERT_TRUE(check.bounds) << check.error;
      EXPECT_EQ(check.bounds->low, c.wantLow);
      EXPECT_EQ(check.bounds->high, c.wantHigh);
    }
  }
}

TEST(SearchRange, ProgressReadsTheMaskAsANumberWithWildcardsAndLettersAsNine) {
  EXPECT_EQ(MaskProgress("0???????"), 9999999u);
  EXPECT_EQ(MaskProgress("1020304?"), 10203049u);
  EXPECT_EQ(MaskProgress("1A3?????"), 19399999u);
  EXPECT_EQ(MaskProgress("99999999"), 99999999u);
}

// ---- the walk -------------------------------------------------------------------------

TEST(SearchWalk, OneMeterWithDefaultBoundsTakesExactlyTenProbes) {
  const WalkRun run = walk({"1020304050"}, bounds());
  EXPECT_EQ(run.end, WalkEnd::Complete);
  EXPECT_EQ(run.probed, range("", "0123456789", "???????"));  // never "????????"
  EXPECT_EQ(run.found, std::vector<std::string>{"10203040"});
}

TEST(SearchWalk, TwoMetersCollideDownToPositionSevenThenTheWalkBacksUp) {
  const WalkRun run = walk({"1020304050", "1020305550"}, bounds());
  EXPECT_EQ(run.end, WalkEnd::Complete);
  EXPECT_EQ(run.found, (std::vector<std::string>{"10203040", "10203055"}));
  // The probes from the first collision down: every position moves on after a step back.
  std::vector<std::string> expected{"0???????", "1???????"};
  for (const auto& m : range("1", "0", "??????")) expected.push_back(m);
  for (const auto& m : range("10", "012", "?????")) expected.push_back(m);
  for (const auto& m : range("102", "0", "????")) expected.push_back(m);
  for (const auto& m : range("1020", "0123", "???")) expected.push_back(m);
  for (const auto& m : range("10203", "0", "??")) expected.push_back(m);
  for (const auto& m : range("102030", "0123456789", "?")) expected.push_back(m);
  for (const auto& m : range("10203", "123456789", "??")) expected.push_back(m);
  for (const auto& m : range("1020", "456789", "???")) expected.push_back(m);
  for (const auto& m : range("102", "123456789", "????")) expected.push_back(m);
  for (const auto& m : range("10", "3456789", "?????")) expected.push_back(m);
  for (const auto& m : range("1", "123456789", "??????")) expected.push_back(m);
  for (const auto& m : range("", "23456789", "???????")) expected.push_back(m);
  EXPECT_EQ(run.probed, expected);
}

TEST(SearchWalk, BoundsOneHundredToOneNinetyNineProbeOnlyFirstCharacterOne) {
  const WalkRun run = walk({"1234567890", "1555555590", "2000000090"}, bounds("100", "199"));
  EXPECT_EQ(run.found, (std::vector<std::string>{"12345678", "15555555"}));
  std::vector<std::string> expected{"1???????"};
  for (const auto& m : range("1", "0123456789", "??????")) expected.push_back(m);
  EXPECT_EQ(run.probed, expected);
}

// "C" pads to "C9999999", so position 1 runs through the digits and then A to C. The meter
// starting with D is never reached. Meters are listed in walk order, digits before letters.
TEST(SearchWalk, AHighBoundCharacterCAlsoProbesAToC) {
  const WalkRun run = walk({"B1234567XX", "1000000000", "D0000000XX"}, bounds("", "C"));
  EXPECT_EQ(run.probed, range("", "0123456789ABC", "???????"));
  EXPECT_EQ(run.found, (std::vector<std::string>{"10000000", "B1234567"}));
}

TEST(SearchWalk, WantedCountStopsAsSoonAsThatManyAreListed) {
  const WalkRun one = walk({"3000000000", "5000000000"}, bounds(), 1);
  EXPECT_EQ(one.end, WalkEnd::CountReached);
  EXPECT_EQ(one.found, std::vector<std::string>{"30000000"});
  EXPECT_EQ(one.probed.size(), 4u);
  // A count above the meters present ends with the whole range walked.
  EXPECT_EQ(walk({"3000000000"}, bounds(), 5).end, WalkEnd::Complete);
}

TEST(SearchWalk, CancelStopsBeforeTheNextProbeAndKeepsWhatWasFound) {
  const WalkRun run = walk({"1020304050", "7000000000"}, bounds(), 0, 3);
  EXPECT_EQ(run.end, WalkEnd::Cancelled);
  EXPECT_EQ(run.probed.size(), 3u);
  EXPECT_EQ(run.found, std::vector<std::string>{"10203040"});
}

TEST(SearchWalk, MetersThatShareAllEightCharactersDoNotStopTheWalk) {
  // They collide on every mask down to the last position; nothing can tell them apart,
  // and the walk still ends and finds the others.
  const WalkRun run = walk({"1111111101", "1111111102", "5000000000"}, bounds());
  EXPECT_EQ(run.end, WalkEnd::Complete);
  EXPECT_EQ(run.found, std::vector<std::string>{"50000000"});
  EXPECT_EQ(run.probed.back(), "9???????");
}

TEST(SearchWalk, ProgressAndTheProbesStillDueAtTheCurrentPositions) {
  ScriptedMeters meters{{"1020304050", "1020305550"}, {}};
  TTreeWalk w(bounds(), 0);
  std::vector<TWalkProgress> seen;
  TWalkCallbacks cb;
  cb.probe = [&](const std::string& m) { return meters(m); };
  cb.progress = [&](const TWalkProgress& p) { seen.push_back(p); };
  w.Run(cb);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].mask, "0???????");
  EXPECT_EQ(seen[0].maximum, 99999999u);
  EXPECT_EQ(seen[0].value, 9999999u);
  EXPECT_EQ(seen[0].probesLeft, 9);       // 1..9 at position 1
  EXPECT_EQ(seen[2].mask, "10??????");
  EXPECT_EQ(seen[2].probesLeft, 8 + 9);   // 2..9 at position 1, 1..9 at position 2
  EXPECT_EQ(seen.back().probesLeft, 0);
  EXPECT_EQ(seen[2].value, 10999999u);    // "?" counts as 9

  // The same callbacks are reused. With a wanted count, progress is measured against that count:
  // maximum is 2, and the reported value goes from 1 at the first report to 2 at the last.
  TTreeWalk counted(bounds(), 2);
  seen.clear();
  counted.Run(cb);
  EXPECT_EQ(seen.front().maximum, 2u);
  EXPECT_EQ(seen.front().value, 1u);
  EXPECT_EQ(seen.back().value, 2u);
}

// ---- the probe on the wire --------------------------------------------------------------

namespace {

// A mode S answer of the meter with this serial number: header, function with bit 7,
// parameter 0, status and data, CRC.
Bytes answerFrom(const std::string& serial, std::uint8_t status, Bytes data = {0x03, 0x01}) {
  // The function byte is 0x83, which is 0x03 with bit 7 set. resize appends two placeholder bytes.
  // PutCrc then writes the CRC of every byte before them into those two bytes.
  Bytes b{0xFF, 0x7F, 0x00};
  for (char c : serial.substr(0, 8)) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0x83);
  b.push_back(0x00);
  b.push_back(status);
  b.insert(b.end(), data.begin(), data.end());
  b.resize(b.size() + 2);
  PutCrc(b.data(), b.size() - 2, true);
  return b;
}

// The connection owns the FakePort. port is a borrowed pointer, used to script answers and inspect
// writes, and is valid while connection lives.
struct ProbeOnFakeLine : ::testing::Test {
  ScriptedUi ui;
  TConnection connection;
  FakePort* port = nullptr;

  void SetUp() override {
    auto p = std::make_unique<FakePort>();
    port = p.get();
    connection.Port = std::move(p);
    connection.UseSerialNumber = true;
    connection.Retries = 3;  // the search's line may have repetitions; probes never repeat
  }
};

}  // namespace

// The request repeats the answer's header, carries the mask as the address, then function 0x03 and
// four zero bytes, then the CRC. Each read is capped at kProbeReadCap bytes, and the first read
// waits the probe's 300 ms. The mask stays in connection.SerialNumber, while the answer carries
// the meter's own number.
TEST_F(ProbeOnFakeLine, SendsOneReadOfParameterZeroAddressedByTheMaskAndReadsAtMost18Bytes) {
  port->respond = [](const Bytes&) { return std::vector<Bytes>{answerFrom("10203040", 0)}; };
  const TProbeAnswer a = Probe(connection, "1020????", 300);
  ASSERT_EQ(port->written.size(), 1u);
  Bytes frame{0xFF, 0x7F, 0x00, '1', '0', '2', '0', '?', '?', '?', '?', 0x03, 0x00, 0x00, 0x00, 0x00};
  frame.resize(frame.size() + 2);
  PutCrc(frame.data(), frame.size() - 2, true);
  EXPECT_EQ(port->written[0], frame);
  for (int max : port->readMax) EXPECT_LE(max, kProbeReadCap);
  EXPECT_EQ(port->readTimeouts.front(), 300);
  EXPECT_EQ(a.result, ProbeResult::OneMeter);
  EXPECT_EQ(a.serial, "10203040");  // the meter's own number, not the mask
  EXPECT_EQ(connection.SerialNumber, "1020????");
}

// ANDing two valid answers byte by byte mimics two meters talking at once. The result no longer
// carries a matching CRC, so it counts as a collision, as a few stray bytes do. A status of 7 with
// no data still comes from exactly one meter.
TEST_F(ProbeOnFakeLine, ClassifiesWhatComesBack) {
  Bytes collided = answerFrom("10203040", 0);
  const Bytes other = answerFrom("10203055", 0);
  for (std::size_t i = 0; i < collided.size(); ++i) collided[i] &= other[i];
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    ProbeResult result;
    int status;
  } cases[] = {
      {"silence", {}, ProbeResult::NoAnswer, 0},
      {"a device error is still one meter", {answerFrom("77700042", 7, {})}, ProbeResult::OneMeter, 7},
      {"two answers on top of each other", {collided}, ProbeResult::SeveralMeters, 0},
      {"a few broken bytes", {Bytes{0xFF, 0x00, 0x12}}, ProbeResult::SeveralMeters, 0},
  };
  for (const auto& c : cases) {
    // c is captured by reference, which holds because Probe finishes inside this iteration.
    // Clearing written makes the single-send check count this case alone.
    port->respond = [&](const Bytes&) { return c.pieces; };
    port->written.clear();
    const TProbeAnswer a = Probe(connection, "1???????", 300);
    EXPECT_EQ(a.result, c.result) << c.name;
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(port->written.size(), 1u) << c.name << ": sent once, whatever the repetitions";
  }
}

// LastAnswerText is left holding text from a previous probe. The port's exception has to reach the
// caller rather than be read as SeveralMeters.
TEST_F(ProbeOnFakeLine, AFailureLeftFromAnEarlierProbeIsNotTakenForACollision) {
  // The port gives up by itself (the adapter went away) right after a collision: that
  // ends the search, it is not a second collision.
  connection.LastAnswerText = "3";
  port->respond = [](const Bytes&) -> std::vector<Bytes> { throw std::runtime_error("Проблемы с COM портом"); };
  EXPECT_THROW(Probe(connection, "1???????", 300), std::runtime_error);
}

TEST_F(ProbeOnFakeLine, CancelDuringAProbeEndsTheSearch) {
  TWait wait;
  // The UI is cancelled while the probe waits for an answer. The probe must then throw instead of
  // reporting silence.
  port->respond = [&](const Bytes&) {
    ui.cancelWait();
    return std::vector<Bytes>{};
  };
  EXPECT_THROW(Probe(connection, "1???????", 300), std::runtime_error);
}

// ---- time -----------------------------------------------------------------------------

TEST(SearchTiming, EstimateWeighsSilentAndAnsweredProbesByWhatTheyCost) {
  // With no measurements each probe is costed at the full timeout, so 10 × 300 = 3000. After 6
  // silent probes at 310 ms and 2 answered at 40 ms, the shares are 0.75 and 0.25. Four probes
  // then cost 4 × (232.5 + 10) = 970 ms.
  TProbeTiming t(300);
  EXPECT_EQ(t.EstimateLeftMs(10), 3000);  // nothing measured: every probe a timeout
  for (int i = 0; i < 6; ++i) t.Record(false, 310);
  for (int i = 0; i < 2; ++i) t.Record(true, 40);
  EXPECT_EQ(t.Probes(), 8);
  EXPECT_DOUBLE_EQ(t.SilentMs(), 310.0);
  EXPECT_DOUBLE_EQ(t.AnsweredMs(), 40.0);
  EXPECT_EQ(t.EstimateLeftMs(4), std::llround(4 * (0.75 * 310 + 0.25 * 40)));
  EXPECT_EQ(t.EstimateLeftMs(0), 0);
  // The time left is shown as m:ss, or h:mm:ss from an hour up. 65,000 ms is 1:05. 3,725,000 ms is
  // 3,725 s, which is 1 h 2 min 5 s, shown as 1:02:05.
  EXPECT_EQ(ProbeStatusText(37, 65'000), "Запросов: 37, осталось около 1:05");
  EXPECT_EQ(ProbeStatusText(2, 3'725'000), "Запросов: 2, осталось около 1:02:05");
}

// ---- settings -----------------------------------------------------------------------

TEST(SearchSettingsFile, DefaultsRangesAndARoundTripInSectionConfig) {
  // A missing file gives the whole range, no count limit and a 300 ms timeout. The bounds are
  // stored as given, so "100" comes back unpadded. Out-of-range stored values are clamped: 99999
  // becomes kMaxWantedCount and -5 becomes 0.
  TempDir dir;
  TIniFile ini(dir.file("zpr417.cfg"));
  const TSearchSettings d = LoadSearchSettings(ini);
  EXPECT_EQ(d.low, "00000000");
  EXPECT_EQ(d.high, "99999999");
  EXPECT_EQ(d.wantedCount, 0);
  EXPECT_EQ(d.probeTimeoutMs, 300);
  SaveSearchSettings(ini, {"100", "1C9", 3, 700});
  const TSearchSettings back = LoadSearchSettings(ini);
  EXPECT_EQ(back.low, "100");
  EXPECT_EQ(back.high, "1C9");
  EXPECT_EQ(back.wantedCount, 3);
  EXPECT_EQ(back.probeTimeoutMs, 700);
  EXPECT_EQ(ini.readString("config", "FindCC_TmOut", ""), "700");
  ini.writeString("config", "FindCC_CntNode", "99999");
  ini.writeString("config", "FindCC_TmOut", "-5");
  EXPECT_EQ(LoadSearchSettings(ini).wantedCount, kMaxWantedCount);
  EXPECT_EQ(LoadSearchSettings(ini).probeTimeoutMs, 0);
}

// ---- the walk and the probe on a line of virtual meters ---------------------------------

namespace {

// The walk and the real probe against virtual meters in process, on the line's own
// clock: collisions are the meters' answers ANDed on the wire.
WalkRun searchVirtualLine(const std::vector<std::pair<std::string, sim::TFault>>& meters, const TSearchBounds& b,
                          int extended) {
  // The meters run at 9600 baud, each with its own fault kind. They are reached through an
  // in-process loopback port with a 100 ms probe timeout. Every mask is recorded before it is
  // sent, so probed matches the walk's order.
  ScriptedUi ui;
  sim::TVirtualLine line;
  line.setBaud(9600);
  for (const auto& [serial, fault] : meters) {
    sim::TMeterConfig config;
    config.serial = serial;
    config.fault.kind = fault;
    line.addMeter(config);
  }
  TConnection connection;
  connection.Port = std::make_unique<sim::TLoopbackPort>(line);
  connection.Port->Open();
  connection.UseSerialNumber = true;
  connection.ExtendedProtocol = extended;
  TTreeWalk w(b, 0);
  std::vector<std::string> probed;
  TWalkCallbacks cb;
  cb.probe = [&](const std::string& m) {
    probed.push_back(m);
    return Probe(connection, m, 100);
  };
  const WalkEnd end = w.Run(cb);
  return {end, w.Found(), probed};
}

}  // namespace

TEST(SearchOnVirtualLine, FindsMetersWhoseAnswersCollideAndOneThatAnswersWithADeviceError) {
  const std::vector<std::pair<std::string, sim::TFault>> meters{{"1020304050", sim::TFault::None},
                                                                {"1020305550", sim::TFault::None},
                                                                {"5A00001750", sim::TFault::None},
                                                                {"7770004250", sim::TFault::Busy}};  // status 7
  for (int extended : {0, 1}) {
    // "9B" pads to "9B999999". Both protocol settings must give the same list, including the Busy
    // meter that answers with status 7.
    const WalkRun r = searchVirtualLine(meters, bounds("", "9B"), extended);
    EXPECT_EQ(r.end, WalkEnd::Complete);
    EXPECT_EQ(r.found, (std::vector<std::string>{"10203040", "10203055", "5A000017", "77700042"}))
        << "extended " << extended;
  }
}

// ---- the whole search on a serial port ----------------------------------------------

namespace {

// Virtual meters behind a pty pinned as COM5, served on a thread of their own.
struct SearchOverPty : ::testing::Test {
  // home serves as the program folder, and the pty is linked there as COM5. Members are destroyed
  // in reverse order, so line outlives pty. TearDown joins the server thread first, because
  // destroying a joinable std::thread terminates the program.
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  sim::TVirtualLine line;
  std::unique_ptr<sim::TPtyTransport> pty;
  std::atomic<bool> stop{false};
  std::thread server;
  TMeterSearch search;
  // This counts calls to the search's freeLine hook. The tests expect one per search that actually
  // opens the line.
  int lineFreed = 0;

  void SetUp() override { search.freeLine = [this] { ++lineFreed; }; }
  void addMeter(const std::string& serial) {
    sim::TMeterConfig config;
    config.serial = serial;
    line.addMeter(config);
  }
  void start() {
    pty = std::make_unique<sim::TPtyTransport>(line);
    pty->open();
    pty->linkAsCom(home.path(), 5);
    // The thread serves the virtual meters until stop is set in TearDown.
    server = std::thread([this] { pty->run(stop); });
  }
  void TearDown() override {
    stop = true;
    if (server.joinable()) server.join();
  }
  // Only the high bound and the timeout are set. Everything else keeps the TSearchSettings
  // defaults.
  static TSearchSettings settings(const std::string& high, int timeoutMs = 100) {
    TSearchSettings s;
    s.high = high;
    s.probeTimeoutMs = timeoutMs;
    return s;
  }
  // The search's port was closed: another opener gets the line.
  bool portFree() {
    // The port can be opened again only if the search closed it. A failed Open means the line is
    // still held.
    TRS232 again(std::string("5"));
    try {
      again.Open();
    } catch (const std::exception&) {
      return false;
    }
    again.Close();
    return true;
  }
};

// This is the serial-number addressed form that the search accepts, on COM5. The bare "RS232(5)"
// form is refused.
constexpr const char* kSerialRs232 = "RS232[0,0,????????,0](5)";

}  // namespace

TEST_F(SearchOverPty, ASilentProbeWaitsTheProbeTimeoutNotTheSerialPortsAnswerTimeout) {
  start();  // nobody on the line
  const std::int64_t t0 = monotonicMs();
  const TSearchOutcome out = search.Run(kSerialRs232, settings("1"));  // masks 0??????? and 1???????
  // monotonicMs is steady time, so a clock change cannot distort the measurement.
  const std::int64_t elapsed = monotonicMs() - t0;
  EXPECT_EQ(out.end, SearchEnd::Complete) << out.message;
  EXPECT_EQ(out.probes, 2);
  // Two silent probes of 100 ms; the port's own answer timeout is over two seconds each.
  EXPECT_LT(elapsed, 700) << "ms for two silent probes";
}

TEST_F(SearchOverPty, AnAnswerThatStartsJustBeforeTheProbeTimeoutIsReadWhole) {
  line.setBaud(9600);
  sim::TMeterConfig slow;
  slow.serial = "1020304050";
  // The 100 ms probe timeout falls while the answer is still arriving. The read must carry on to
  // the last byte for the meter to be listed.
  slow.fault.delayMs = 65;  // first byte after about 85 ms, last after about 103 ms
  line.addMeter(slow);
  start();
  const TSearchOutcome out = search.Run(kSerialRs232, settings("1"));
  EXPECT_EQ(out.end, SearchEnd::Complete) << out.message;
  EXPECT_EQ(search.Found(), std::vector<std::string>{"10203040"});
}

TEST_F(SearchOverPty, FindsTheMetersInWalkOrderAndReleasesTheLineAndTheWaitWindow) {
  line.setBaud(9600);
  // The meters are added out of order. The list and the found callbacks still follow walk order.
  for (const char* sn : {"7770004250", "1020305550", "1020304050"}) addMeter(sn);
  start();
  std::vector<std::string> foundAsItWent;
  std::vector<TSearchStatus> statuses;
  TSearchObserver observer;
  observer.found = [&](const std::string& sn) { foundAsItWent.push_back(sn); };
  observer.status = [&](const TSearchStatus& s) {
    statuses.push_back(s);
    // The wait window must show the search text for the whole run, not only at the end.
    EXPECT_EQ(ui.waitStatus(), kSearchWaitText);
  };
  const TSearchOutcome out = search.Run(kSerialRs232, settings("9"), observer);
  EXPECT_EQ(out.end, SearchEnd::Complete);
  EXPECT_EQ(out.message, kSearchDone);
  EXPECT_TRUE(out.listUsable);
  const std::vector<std::string> expected{"10203040", "10203055", "77700042"};
  EXPECT_EQ(search.Found(), expected);
  EXPECT_EQ(foundAsItWent, expected);
  EXPECT_EQ(lineFreed, 1);
  EXPECT_FALSE(ui.waitExists());
  EXPECT_TRUE(portFree());
  ASSERT_FALSE(statuses.empty());
  // The last status is reported with one probe fewer than the final count.
  EXPECT_EQ(statuses.back().probes, out.probes - 1);
  EXPECT_NE(statuses.back().text.find("Запросов: "), std::string::npos);
}

TEST_F(SearchOverPty, CancelKeepsWhatWasFoundAndSaysTheSearchWasStopped) {
  addMeter("1020304050");
  start();
  ui.cancelAfterPumps = 280;  // inside the third or fourth probe, after 1??????? answered
  const TSearchOutcome out = search.Run(kSerialRs232, settings("9"));
  EXPECT_EQ(out.end, SearchEnd::Cancelled);
  EXPECT_EQ(out.message, kSearchStopped);
  EXPECT_EQ(search.Found(), std::vector<std::string>{"10203040"});
  EXPECT_TRUE(out.listUsable);
  EXPECT_FALSE(ui.waitExists());
  EXPECT_TRUE(portFree());
}

TEST_F(SearchOverPty, RefusedRangesLinesThatDoNotOpenAndNetworkAddressingSendNothing) {
  addMeter("1020304050");
  start();
  // A first, complete search leaves a found list. The failing runs that follow must leave that
  // list untouched.
  ASSERT_EQ(search.Run(kSerialRs232, settings("9")).end, SearchEnd::Complete);
  const auto before = search.Found();

  TSearchSettings bad = settings("9");
  bad.low = "5";
  bad.high = "4";
  const TSearchOutcome refused = search.Run(kSerialRs232, bad);
  EXPECT_EQ(refused.end, SearchEnd::BadRange);
  EXPECT_NE(refused.message.find("позиции 1"), std::string::npos) << refused.message;
  // lineFreed is still 1 from the first run, so the refused range never reached the line.
  EXPECT_EQ(lineFreed, 1) << "a refused range does not even free the line";

  const TSearchOutcome noPort = search.Run("RS232[0,0,????????,0](77)", settings("9"));
  EXPECT_EQ(noPort.end, SearchEnd::Failed);
  // rfind with position 0 checks that the message starts with the busy-line text, a newline and
  // the open error.
  EXPECT_EQ(noPort.message.rfind(std::string(kSearchLineBusy) + "\nОшибка открытия порта:COM77", 0), 0u)
      << noPort.message;
  EXPECT_FALSE(noPort.listUsable);
  EXPECT_EQ(search.Found(), before);
  EXPECT_FALSE(ui.waitExists());

  const TSearchOutcome network = search.Run("RS232(5)", settings("9"));
  EXPECT_EQ(network.end, SearchEnd::Failed);
  EXPECT_NE(network.message.find(kSearchNeedsSerialAddressing), std::string::npos);
  // Zero probes means the refused addressing form sent nothing.
  EXPECT_EQ(network.probes, 0);
  EXPECT_TRUE(portFree());
}
