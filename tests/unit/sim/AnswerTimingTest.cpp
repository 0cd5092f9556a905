// When the bytes of an answer arrive: pauses inside answers, garbage behind them, a delayed
// start, and answers whose beginning checks as an answer of its own.
#include <gtest/gtest.h>

#include <array>

#include "AnswerTiming.h"
#include "CrcPrefix.h"
#include "SimOptions.h"
#include "SimTestFrames.h"
#include "VirtualLine.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::hex;
using simtest::withCrc;

namespace {

const TBytes kRead0 = hex("01 03 00 00 00 00 CA 45");
const TBytes kAnswer0 = withCrc(hex("01 83 00 00 03 01"), false);
constexpr std::int64_t kChar2400 = 4166;         // 10 bits at 2400 Bd, in whole microseconds
constexpr std::int64_t kRead0End = 8 * kChar2400;  // the request's last bit, sent from 0

struct Arrival {
  std::int64_t us;
  std::uint8_t byte;
};

// Sends a frame onto the line at sentUs and records every byte the host gets, with the
// moment it arrives, until the line has nothing more under way.
std::vector<Arrival> arrivals(TVirtualLine& line, const TBytes& frame, std::int64_t sentUs = 0) {
  line.receive(frame.data(), frame.size(), sentUs);
  std::vector<Arrival> heard;
  while (const auto next = line.nextEventUs()) {
    line.poll(*next);
    std::uint8_t buffer[256];
    const std::size_t n = line.take(buffer, sizeof buffer, *next);
    for (std::size_t i = 0; i < n; ++i) heard.push_back({*next, buffer[i]});
  }
  return heard;
}

TBytes bytesOf(const std::vector<Arrival>& heard, std::size_t from = 0, std::size_t count = SIZE_MAX) {
  TBytes bytes;
  for (std::size_t i = from; i < heard.size() && i - from < count; ++i) bytes.push_back(heard[i].byte);
  return bytes;
}

// The time from each byte to the next, from byte `from` on.
std::vector<std::int64_t> gaps(const std::vector<Arrival>& heard, std::size_t from, std::size_t count) {
  std::vector<std::int64_t> result;
  for (std::size_t i = from + 1; i < from + count && i < heard.size(); ++i) result.push_back(heard[i].us - heard[i - 1].us);
  return result;
}

bool checksEitherWay(const TBytes& bytes) { return crcMatches(bytes, false) || crcMatches(bytes, true); }

// Fails the test when the answer followed by some of the garbage, or the garbage alone, ends
// in a CRC that checks.
void expectNoFrame(const TBytes& answer, const TBytes& garbage) {
  for (std::size_t k = 1; k <= garbage.size(); ++k) {
    const TBytes part(garbage.begin(), garbage.begin() + static_cast<std::ptrdiff_t>(k));
    EXPECT_FALSE(checksEitherWay(concat({answer, part}))) << "answer + " << k << " garbage bytes";
    EXPECT_FALSE(checksEitherWay(part)) << k << " garbage bytes alone";
  }
}

TBytes request(TFrameMode mode, const TBytes& body) {
  TAddressing addressing;
  addressing.mode = mode;
  addressing.address = 1;
  addressing.serialMask = "10203040";
  addressing.counter = 5;
  return buildAnswer(addressing, addressing.serialMask, body);  // a request has the same envelope
}

}  // namespace

TEST(AnswerTiming, PauseInsideTheAnswerLeavesEveryOtherByteItsWireTime) {
  struct Case {
    int baud;
    std::size_t after;          // as given; 0 = the default
    std::size_t pauseFollows;   // the byte the pause comes after
  };
  for (const Case c : {Case{2400, 0, 4}, Case{2400, 2, 2}, Case{0, 0, 4}, Case{0, 7, 7}}) {
    TVirtualLine line;
    line.addMeter();
    line.setBaud(c.baud);
    line.setTiming({.pauseMs = 40, .pauseAfter = c.after});
    const auto heard = arrivals(line, kRead0);
    const std::int64_t charUs = c.baud ? kChar2400 : 0;
    ASSERT_EQ(bytesOf(heard), kAnswer0) << c.baud << "@" << c.after;
    for (std::size_t k = 1; k <= heard.size(); ++k) {
      const std::int64_t expected = 8 * charUs + std::int64_t(k) * charUs + (k > c.pauseFollows ? 40'000 : 0);
      EXPECT_EQ(heard[k - 1].us, expected) << "byte " << k << ", baud " << c.baud << "@" << c.after;
    }
  }
}

TEST(AnswerTiming, DefaultPauseFallsAfterHalfTheAnswerAndNeverAfterItsEnd) {
  const TAnswerTiming middle{.pauseMs = 10};
  // answer length -> the byte the pause follows (0: no pause at all)
  for (const auto& [length, after] : {std::pair<std::size_t, std::size_t>{1, 0}, {2, 1}, {3, 1}, {7, 3}, {8, 4}}) {
    const auto wire = scheduleAnswer(TBytes(length, 0x11), 0, 0, middle);
    ASSERT_EQ(wire.size(), length);
    for (std::size_t k = 1; k <= length; ++k)
      EXPECT_EQ(wire[k - 1].dueUs, after && k > after ? 10'000 : 0) << "byte " << k << " of " << length;
  }
  // A pause asked for after the last byte (or beyond) is no pause inside the answer.
  for (const std::size_t after : {8u, 20u}) {
    const auto wire = scheduleAnswer(kAnswer0, 0, 1000, {.pauseMs = 10, .pauseAfter = after, .garbageBytes = 1});
    EXPECT_EQ(wire.back().dueUs, 9 * 1000) << after;
  }
}

TEST(AnswerTiming, DelayPostponesTheStartOfEveryAnswerAndTheRestKeepsItsWireTime) {
  TVirtualLine line;
  TMeterConfig slow;
  slow.fault.delayMs = 300;
  line.addMeter(slow);
  line.setBaud(2400);
  for (const std::int64_t sentUs : {0, 1'000'000}) {
    const auto heard = arrivals(line, kRead0, sentUs);
    ASSERT_EQ(bytesOf(heard), kAnswer0);
    EXPECT_EQ(heard[0].us - sentUs, kRead0End + 300'000 + kChar2400) << "sent at " << sentUs;
    EXPECT_EQ(gaps(heard, 0, 8), std::vector<std::int64_t>(7, kChar2400));
  }
}

TEST(AnswerTiming, GarbageFollowsTheAnswerRightAwayOrAfterItsGap) {
  for (const int gapMs : {0, 30}) {
    TVirtualLine line;
    line.addMeter();
    line.setBaud(2400);
    line.setTiming({.garbageBytes = 3, .garbageGapMs = gapMs});
    const auto heard = arrivals(line, kRead0);
    ASSERT_EQ(heard.size(), 11u);
    EXPECT_EQ(bytesOf(heard, 0, 8), kAnswer0);
    EXPECT_EQ(heard[7].us, kRead0End + 8 * kChar2400);
    EXPECT_EQ(heard[8].us - heard[7].us, gapMs * 1000 + kChar2400) << gapMs;
    EXPECT_EQ(gaps(heard, 8, 3), std::vector<std::int64_t>(2, kChar2400));
    expectNoFrame(kAnswer0, bytesOf(heard, 8));
  }
}

// For every byte value and both CRC forms, a wire whose CRC that very byte would complete:
// whatever the garbage starts with, one of these would turn into a frame if it were not
// chosen against the bytes in front of it.
TEST(AnswerTiming, GarbageNeverCompletesACrcWithTheAnswerInFront) {
  // heads[v]: an answer's beginning whose CRC has the low byte v. The CRC of a message is a
  // one-to-one function of its last two bytes, so trying them all meets every v.
  const TBytes answerHead = hex("01 83 16 00");
  std::array<TBytes, 256> heads;
  for (int x = 0; x < 65536; ++x) {
    TBytes head = concat({answerHead, {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)}});
    const std::uint16_t crc = crc16(head.data(), head.size());
    if (heads[crc & 0xFF].empty()) heads[crc & 0xFF] = head;
  }
  for (const bool complemented : {false, true}) {
    for (int completing = 0; completing < 256; ++completing) {
      TBytes wire = heads[static_cast<std::size_t>(complemented ? ~completing & 0xFF : completing)];
      ASSERT_FALSE(wire.empty());
      std::uint16_t crc = crc16(wire.data(), wire.size());
      if (complemented) crc = static_cast<std::uint16_t>(~crc);
      wire.push_back(static_cast<std::uint8_t>(crc >> 8));  // one byte short of a frame
      ASSERT_TRUE(crcMatches(concat({wire, {static_cast<std::uint8_t>(completing)}}), complemented));
      expectNoFrame(wire, trailingGarbage(wire, 6));
    }
  }
  // Real answers of every mode, and no answer at all (a truncated one).
  for (const auto mode : {TFrameMode::N, TFrameMode::S, TFrameMode::NX, TFrameMode::SX})
    for (std::uint8_t data = 0; data < 64; ++data) {
      const TBytes answer = request(mode, concat({hex("83 16 00"), {data, 0x31}}));
      expectNoFrame(answer, trailingGarbage(answer, 8));
    }
  expectNoFrame({}, trailingGarbage({}, 8));
}

TEST(AnswerTiming, CrcPrefixParamMakesTheAnswerBeginWithAShorterOneThatChecks) {
  TMeterConfig config;
  config.crcPrefixParam = 22;  // the user number, "00000001"
  TVirtualMeter meter(config);
  for (const auto mode : {TFrameMode::N, TFrameMode::S, TFrameMode::NX, TFrameMode::SX}) {
    const std::size_t shortest = shortestAnswer(mode);
    for (const std::uint8_t function : {0x03, 0x13}) {  // the sum and phase A read alike
      const auto reply = meter.receive(request(mode, {function, 22, 0, 0, 0}));
      ASSERT_TRUE(reply);
      const TBytes& answer = reply->bytes;
      const std::size_t data = bodyOffset(mode) + 3;
      ASSERT_EQ(answer.size(), data + 8 + 2);
      const TBytes prefix(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(shortest));
      EXPECT_TRUE(crcMatches(prefix, crcComplemented(mode))) << int(mode);
      EXPECT_TRUE(crcMatches(answer, crcComplemented(mode))) << int(mode);
      EXPECT_EQ(TBytes(answer.begin() + static_cast<std::ptrdiff_t>(data + 2), answer.end() - 2), ascii("000001"));
      EXPECT_EQ(checkingPrefix(answer), shortest);
    }
    // Other parameters answer as ever: parameter 20 ("3.65") ends its data with "65", and
    // has no beginning that checks.
    const auto other = meter.receive(request(mode, hex("03 14 00 00 00")));
    ASSERT_TRUE(other);
    EXPECT_EQ(TBytes(other->bytes.end() - 4, other->bytes.end() - 2), ascii("65"));
    EXPECT_FALSE(checkingPrefix(other->bytes));
  }
  // Data of fewer than three bytes leaves no room for a proper prefix: the answer stays.
  config.crcPrefixParam = 21;
  TVirtualMeter shortData(config);
  const auto address = shortData.receive(request(TFrameMode::N, hex("03 15 00 00 00")));
  ASSERT_TRUE(address);
  EXPECT_EQ(address->bytes, withCrc(hex("01 83 15 00 01"), false));
}

TEST(AnswerTiming, PauseAtCrcPrefixFallsRightAfterTheBeginningThatChecks) {
  for (const auto mode : {TFrameMode::N, TFrameMode::S}) {
    TVirtualLine line;
    TMeterConfig config;
    config.crcPrefixParam = 22;
    line.addMeter(config);
    line.setBaud(2400);
    line.setTiming({.crcPrefixPauseMs = 40});
    const auto heard = arrivals(line, request(mode, hex("03 16 00 00 00")));
    const std::size_t shortest = shortestAnswer(mode);
    ASSERT_EQ(heard.size(), bodyOffset(mode) + 3 + 8 + 2);
    const auto between = gaps(heard, 0, heard.size());
    for (std::size_t i = 0; i < between.size(); ++i)
      EXPECT_EQ(between[i], kChar2400 + (i + 1 == shortest ? 40'000 : 0)) << "after byte " << i + 1;
    // An answer without such a beginning comes without a pause.
    const auto plain = arrivals(line, request(mode, hex("03 14 00 00 00")));
    EXPECT_EQ(gaps(plain, 0, plain.size()), std::vector<std::int64_t>(plain.size() - 1, kChar2400));
  }
}

// Two meters answer address 0 one after the other on an echoing line; each answer has its
// pause and its garbage, a bad CRC included, and the echo keeps its own time.
TEST(AnswerTiming, PausesAndGarbageCombineWithEchoDelayFaultsAndSeveralMeters) {
  const TSimOptions options = parseCommandLine({"--echo", "--baud-timing", "2400", "--meters", "2", "--pause-inside",
                                                "40@3", "--trailing-garbage", "2@5"});
  TVirtualLine line(options.line);
  populateLine(line, options);
  line.meter(1).setFault({.kind = TFault::BadCrc, .delayMs = 200});
  const TBytes read = hex("00 03 00 00 00 00");
  const TBytes query = withCrc(read, false);
  const auto heard = arrivals(line, query);
  ASSERT_EQ(heard.size(), 8u + 2 * (8 + 2));
  EXPECT_EQ(bytesOf(heard, 0, 8), query);
  for (std::size_t k = 1; k <= 8; ++k) EXPECT_EQ(heard[k - 1].us, std::int64_t(k) * kChar2400);

  const TBytes good = withCrc(hex("00 83 00 00 03 01"), false);
  TBytes bad = good;
  bad.back() ^= 0x01;
  for (const auto& [first, answer, startUs] :
       {std::tuple{std::size_t{8}, good, 8 * kChar2400}, std::tuple{std::size_t{18}, bad, 8 * kChar2400 + 200'000}}) {
    EXPECT_EQ(bytesOf(heard, first, 8), answer);
    EXPECT_EQ(heard[first].us, startUs + kChar2400);
    EXPECT_EQ(gaps(heard, first, 10), (std::vector<std::int64_t>{kChar2400, kChar2400, 40'000 + kChar2400, kChar2400,
                                                                 kChar2400, kChar2400, kChar2400, 5'000 + kChar2400,
                                                                 kChar2400}));
    expectNoFrame(answer, bytesOf(heard, first + 8, 2));
  }
}
