/*
 * Drives a simulated meter's GSM module through its parameter-69 blocks, sending request frames
 * into a `TVirtualLine` and reading the answers back under a manual clock, so every timed step can
 * be checked at exact milliseconds. `makeMeter` builds a fresh line holding one meter, `login`
 * sends the password that every write needs, and `read`/`write`/`ask` wrap single exchanges and
 * split off the status byte and the data. The tests cover block sizes, defaults, which blocks each
 * firmware version offers, password scrambling, commands, and the timed state machines for test
 * transmission, synchronisation and restart, which are observed through blocks 255, 253 and 254.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "MeterProtocol.h"
#include "PasswordScramble.h"
#include "SimClock.h"
#include "SimTestFrames.h"
#include "VirtualLine.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;

namespace {

// Passed as `TMeterConfig::typeCode`; the firmware table in the availability test pairs each with
// its own range of versions.
constexpr std::uint16_t kKind3 = 0x0103;
constexpr std::uint16_t kKind7 = 0x0003;
// 2024-06-01 12:00:00 UTC
constexpr std::int64_t kJune1st = 1717243200;

// One meter with a GSM module in slot 1, reached over a line that runs on a manual clock;
// the module's parameter 69 blocks are asked as the program asks them.
class GsmTest : public ::testing::Test {
 protected:
  // The status stays 0xEE when no answer came, so a missing answer does not read as a real status
  // of zero.
  struct Answer {
    std::uint8_t status = 0xEE;
    TBytes data;
  };

  // A new line replaces the old one on every call, so module state, the login and stored blocks
  // never carry over between calls; the GSM settings go into `slots[0]`.
  void makeMeter(const std::string& version = "3.71", std::uint16_t type = kKind3,
                 const TGsmConfig& gsm = gsmConfig(), const std::string& serial = "1020304050") {
    TMeterConfig config;
    config.version = version;
    config.typeCode = type;
    config.serial = serial;
    config.slots[0]->gsm = gsm;
    line = std::make_unique<TVirtualLine>();
    line->addMeter(config);
  }

  // Starts the module clock at noon UTC on 1 June 2024; the synchronisation test reads this time
  // back.
  static TGsmConfig gsmConfig() {
    TGsmConfig gsm;
    gsm.clockStart = kJune1st;
    return gsm;
  }

  Answer ask(const TBytes& body) {
    const TBytes frame = frameN(1, body);
    line->receive(frame.data(), frame.size(), clock.nowUs());
    std::array<std::uint8_t, 300> buffer{};
    // The line gets a deadline one second past the current time to produce its answer; the manual
    // clock itself does not move.
    const std::size_t n = line->take(buffer.data(), buffer.size(), clock.nowUs() + 1'000'000);
    Answer answer;
    // Six bytes is the least that holds the header, the status at index 3 and the two CRC bytes;
    // anything shorter fails the test.
    if (n < 6) {
      ADD_FAILURE() << "no answer";
      return answer;
    }
    answer.status = buffer[3];
    // The data is what lies between the status byte and the trailing two CRC bytes.
    answer.data.assign(buffer.begin() + 4, buffer.begin() + static_cast<std::ptrdiff_t>(n) - 2);
    return answer;
  }

  // A read request carries the function, the parameter, the block number and two zero bytes.
  Answer read(std::uint8_t sub) { return ask({kFnRead, kParamBlocks, sub, 0, 0}); }
  std::uint8_t write(std::uint8_t sub, const TBytes& data) {
    return ask(concat({{kFnWrite, kParamBlocks, sub}, data})).status;
  }
  // Writes made before this call are refused with kStatusNoAccess, as
  // `CommandsRefuseWhatTheyCannotDo` shows.
  void login() { ASSERT_EQ(ask(concat({{kFnPassword, 0, 0}, ascii("58203146")})).status, kStatusOk); }
  // Takes milliseconds and converts them to the clock's microseconds, e.g. at(2600) moves the
  // clock to 2 600 000 µs.
  void at(std::int64_t ms) { clock.sleepUntilUs(ms * 1000); }
  // Reads the stored bytes directly, bypassing whatever the module would show on a read, so the
  // password test can see the clear text; nullptr means nothing is stored.
  const TBytes* stored(std::uint8_t sub) { return line->meter(0).core().store().find(kParamBlocks, sub); }

  TManualClock clock;
  std::unique_ptr<TVirtualLine> line;
};

TBytes textBlock(const std::string& text, std::size_t size) {
  TBytes block = ascii(text);
  // Pads with zeros up to `size`; longer text would be cut to `size`.
  block.resize(size, 0);
  return block;
}

TBytes text81(const std::string& text) { return textBlock(text, 81); }
TBytes recipient(const std::string& text) { return textBlock(text, 82); }

// Each word goes out little-endian, e.g. 300 becomes 2C 01.
TBytes le16s(std::initializer_list<std::uint16_t> words) {
  TBytes bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return bytes;
}

}  // namespace

TEST_F(GsmTest, BlocksAnswerWithTheirReadSizeAndTakeOnlyTheirWriteSize) {
  makeMeter();
  login();
  struct Case {
    std::uint8_t sub;
    std::size_t readSize;
    int writeSize;  // -1 read-only
  };
  const Case cases[] = {
      {0, 82, 82},  {1, 30, 30},  {6, 82, 82},  {7, 30, 30},  {128, 83, 83}, {129, 81, 81}, {130, 81, 81},
      {131, 81, 81}, {132, 81, 81}, {133, 81, 81}, {134, 81, 81}, {135, 81, 81}, {136, 2, 2},  {137, 16, 16},
      {138, 83, 83}, {139, 1, 1},  {152, 1, 1},  {241, 1, 1},  {244, 1, 1},  {253, 2, -1}, {254, 20, 1},
      {255, 6, 1},  {230, 16, -1}, {231, 16, -1}, {232, 20, -1}, {250, 12, -1}, {251, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << int(c.sub));
    const Answer answer = read(c.sub);
    EXPECT_EQ(answer.status, kStatusOk);
    EXPECT_EQ(answer.data.size(), c.readSize);
    if (c.writeSize < 0) {
      EXPECT_EQ(write(c.sub, TBytes(c.readSize, 0)), kStatusNoFunction);
      continue;
    }
    // A write one byte too long and one byte too short must both give kStatusBadData, so only the
    // exact size is accepted.
    EXPECT_EQ(write(c.sub, TBytes(static_cast<std::size_t>(c.writeSize) + 1, 0)), kStatusBadData);
    // The guard keeps `writeSize - 1` from running below zero for a zero-size block.
    if (c.writeSize > 0) {
      EXPECT_EQ(write(c.sub, TBytes(static_cast<std::size_t>(c.writeSize) - 1, 0)), kStatusBadData);
    }
  }
  // Block 240 is write-only and takes an empty body, so one byte of data is rejected and a read
  // answers kStatusNoFunction.
  EXPECT_EQ(write(240, {1}), kStatusBadData);  // the restart carries no data
  EXPECT_EQ(read(240).status, kStatusNoFunction);
}

TEST_F(GsmTest, FreshModuleHoldsDefaults) {
  makeMeter();
  EXPECT_EQ(read(137).data, le16s({300, 60, 1800, 60, 24, 1, 60, 1}));
  const TBytes ntp = read(138).data;
  EXPECT_EQ(TBytes(ntp.begin(), ntp.begin() + 2), le16s({123}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ntp.data() + 2)), "pool.ntp.org");
  EXPECT_EQ(ntp[82], 0);
  const TBytes smtp = read(128).data;
  EXPECT_EQ(TBytes(smtp.begin(), smtp.begin() + 3), (TBytes{25, 0, 0}));
  EXPECT_EQ(read(139).data, TBytes{3});
  EXPECT_EQ(read(244).data, TBytes{0xFF});
  EXPECT_EQ(read(136).data, (TBytes{0, 0}));
  EXPECT_EQ(read(255).data, (TBytes{5, 0, 0, 0, 0, 0}));  // ready, nothing tested
  EXPECT_EQ(read(253).data, (TBytes{0, 0}));
  EXPECT_EQ(read(254).data, TBytes(20, 0));
  EXPECT_EQ(read(250).data, concat({ascii("M95FAR02A08"), {0}}));
  EXPECT_EQ(read(251).data, concat({ascii("21/0"), {0}}));
  EXPECT_EQ(read(230).data, concat({ascii("861234567890123"), {0}}));
}

TEST_F(GsmTest, BlocksTheMetersFirmwareDoesNotOfferAnswerStatus2) {
  struct Case {
    const char* version;
    std::uint16_t type;
    bool timers, sync, model, radio, state;
  };
  const Case cases[] = {
      {"3.50", kKind3, false, false, false, false, false},
      {"3.51", kKind3, true, false, false, false, false},
      {"3.56", kKind3, true, false, false, false, false},
      {"3.57", kKind3, true, true, false, false, false},
      {"3.59", kKind3, true, true, false, false, false},
      {"3.60", kKind3, true, true, false, false, true},
      {"3.65", kKind3, true, true, false, false, true},
      {"3.66", kKind3, true, true, true, false, true},
      {"3.70", kKind3, true, true, true, false, true},
      {"3.71", kKind3, true, true, true, true, true},
      {"1.03", kKind7, true, true, false, false, true},
      {"1.04", kKind7, true, true, true, false, true},
      {"1.05", kKind7, true, true, true, false, true},
      {"1.06", kKind7, true, true, true, true, true},
      {"1.06", 0x0105, false, false, false, false, false},  // kind 100: 106 is below every threshold
  };
  struct Block {
    std::uint8_t sub;
    TBytes data;
    // A pointer to member that picks which of the case's flags decides whether this block is
    // offered.
    bool Case::*feature;
  };
  const Block blocks[] = {
      {136, {0, 0}, &Case::timers},        {137, TBytes(16, 1), &Case::timers}, {138, TBytes(83, 0), &Case::sync},
      {139, {0}, &Case::sync},             {254, {0xCC}, &Case::sync},          {152, {0}, &Case::model},
      {250, {}, &Case::model},             {241, {0}, &Case::radio},            {251, {}, &Case::radio},
      {253, {}, &Case::state},             {240, {}, &Case::state},
  };
  for (const auto& c : cases) {
    makeMeter(c.version, c.type);
    login();
    for (const auto& b : blocks) {
      SCOPED_TRACE(::testing::Message() << c.version << " type " << c.type << " block " << int(b.sub));
      const bool offered = c.*b.feature;
      // Block 240 cannot be read at all, so only its write is checked against the flag.
      if (b.sub != 240) {
        EXPECT_EQ(read(b.sub).status == kStatusNoParameter, !offered);
      }
      // Blocks with no test data are checked by reading only; block 240 is the exception and is
      // written with its empty body.
      if (!b.data.empty() || b.sub == 240) {
        EXPECT_EQ(write(b.sub, b.data) == kStatusNoParameter, !offered);
      }
    }
    // Blocks 133 and 255 are expected to answer kStatusOk for every version and type in the table.
    EXPECT_EQ(read(133).status, kStatusOk);
    EXPECT_EQ(read(255).status, kStatusOk);
  }
}

TEST_F(GsmTest, MissingAuthenticationMethodIsAnUnavailableArgument) {
  TGsmConfig gsm = gsmConfig();
  gsm.authMethod = false;
  makeMeter("3.71", kKind3, gsm);
  login();
  // With the method switched off, block 244 answers kStatusBadArgument for both read and write,
  // not kStatusNoParameter.
  EXPECT_EQ(read(244).status, kStatusBadArgument);
  EXPECT_EQ(write(244, {0xFF}), kStatusBadArgument);
}

TEST_F(GsmTest, PasswordsArriveScrambledAreKeptInClearAndReadBackOnlyByAReadableModule) {
  struct Case {
    std::uint8_t sub;
    std::uint8_t field;
    std::uint8_t other;
    bool readable;
  };
  const Case cases[] = {{130, gsm_password::kSmtpPassword, gsm_password::kApnPassword, false},
                        {135, gsm_password::kApnPassword, gsm_password::kSmtpPassword, false},
                        {130, gsm_password::kSmtpPassword, gsm_password::kApnPassword, true},
                        {135, gsm_password::kApnPassword, gsm_password::kSmtpPassword, true}};
  const std::string serial = "7766554433";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sub) + (c.readable ? " readable" : " hidden"));
    TGsmConfig gsm = gsmConfig();
    gsm.passwordsReadable = c.readable;
    makeMeter("3.71", kKind3, gsm, serial);
    login();
    // The password is zero-padded to the 81-byte field before scrambling, matching `text81` on the
    // stored side.
    std::array<std::uint8_t, 81> plain{};
    const std::string typed = "Pa$$w0rd-with-some-length-past-eight";
    std::copy(typed.begin(), typed.end(), plain.begin());
    // The scramble is keyed by the first eight digits of the serial and by the field's constant;
    // the module must undo it using the same two values.
    const auto scrambled = gsm_password::Scramble(plain, serial.substr(0, 8), c.field);
    ASSERT_EQ(write(c.sub, TBytes(scrambled.begin(), scrambled.end())), kStatusOk);
    ASSERT_TRUE(stored(c.sub));
    EXPECT_EQ(*stored(c.sub), text81(typed));
    // A module that shows its passwords shows them as kept, in clear.
    EXPECT_EQ(read(c.sub).data, c.readable ? text81(typed) : TBytes(81, 0));

    // The other field's constant gives something else: the two fields are not mixed up.
    const auto wrong = gsm_password::Scramble(plain, serial.substr(0, 8), c.other);
    // A password scrambled with the wrong field constant is still accepted; only the stored clear
    // text differs.
    ASSERT_EQ(write(c.sub, TBytes(wrong.begin(), wrong.end())), kStatusOk);
    EXPECT_NE(*stored(c.sub), text81(typed));
  }
}

TEST_F(GsmTest, CommandsRefuseWhatTheyCannotDo) {
  makeMeter();
  // Block 255 is a command, yet it still needs the password, like any other write.
  EXPECT_EQ(write(255, {0}), kStatusNoAccess);  // commands need the password like any write
  login();
  EXPECT_EQ(write(255, {4}), kStatusBadArgument);
  EXPECT_EQ(write(254, {0xCB}), kStatusBadArgument);
  EXPECT_EQ(write(255, {0, 0}), kStatusBadData);
  EXPECT_EQ(read(255).data, (TBytes{5, 0, 0, 0, 0, 0}));  // none of them started anything
}

TEST_F(GsmTest, TestTransmissionWalksThroughItsStepsToSuccess) {
  makeMeter();
  login();
  ASSERT_EQ(write(4, recipient("+79001234567")), kStatusOk);  // profile 2 sends SMS
  at(1000);
  ASSERT_EQ(write(255, {2}), kStatusOk);
  EXPECT_EQ(read(255).data, (TBytes{1, 1, 2, 0, 0, 0}));  // waiting, test under way, profile 2
  EXPECT_EQ(read(253).data, (TBytes{0x80, 0x02}));        // TEST SMS
  // The start at 1000 ms waits 500 ms, then each step lasts 500 ms: 16 runs from 1500 to 1999, 17
  // from 2000, 18 from 2500, and the result appears at 3000.
  const std::pair<std::int64_t, std::uint8_t> steps[] = {{1500, 16}, {1999, 16}, {2000, 17}, {2600, 18}};
  for (const auto& [ms, op] : steps) {
    at(ms);
    EXPECT_EQ(read(255).data, (TBytes{op, 1, 2, 0, 0, 0})) << ms;
  }
  at(3000);
  EXPECT_EQ(read(255).data, (TBytes{5, 128, 2, 0, 0, 0}));
  EXPECT_EQ(read(253).data, (TBytes{0, 0}));
}

TEST_F(GsmTest, TestTransmissionFailsAtTheConfiguredStepWithItsDetail) {
  struct Case {
    const char* recipient;
    TGsmResult result;
    std::uint8_t channelBit, f0;
    std::int64_t endMs;  // 500 ms a step after 500 ms of waiting
    std::uint8_t lastStep;
  };
  const Case cases[] = {
      {"meter@example.com", {168, 3}, 0x04, 0x80, 3000, 40},  // failed setting the recipient
      {"10.0.0.1:5000", {199, -2}, 0x08, 0x83, 2500, 71},     // failed opening the connection
      {"ftp.example.com", {251, 17}, 0x10, 0x80, 3500, 123},  // failed closing
      {"", {140, 9}, 0x04, 0x80, 3500, 46},  // a code of no step fails after the last one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipient);
    TGsmConfig gsm = gsmConfig();
    gsm.testResult = c.result;
    makeMeter("3.71", kKind3, gsm);
    // The clock is reset so each case starts its transmission at 0 ms; endMs is then 500 ms of
    // waiting plus 500 ms per step, e.g. 3000 for five steps.
    clock = TManualClock();
    login();
    ASSERT_EQ(write(0, recipient(c.recipient)), kStatusOk);
    ASSERT_EQ(write(255, {0}), kStatusOk);
    EXPECT_EQ(read(253).data, (TBytes{c.f0, c.channelBit}));
    // One millisecond before the end, block 255 still shows the step that fails.
    at(c.endMs - 1);
    EXPECT_EQ(read(255).data, (TBytes{c.lastStep, 1, 0, 0, 0, 0}));
    at(c.endMs);
    // Casting to 16 bits makes a negative detail wrap around, e.g. -2 becomes 0xFFFE, which is
    // sent low byte first as FE FF.
    const auto detail = static_cast<std::uint16_t>(c.result.detail);
    EXPECT_EQ(read(255).data, (TBytes{5, c.result.code, 0, 0, static_cast<std::uint8_t>(detail & 0xFF),
                                      static_cast<std::uint8_t>(detail >> 8)}));
  }
}

TEST_F(GsmTest, SynchronisationRecordsItsAttemptAndCorrection) {
  makeMeter();
  login();
  at(1000);
  // Sync starts at 1000 ms; steps 97 to 100 follow at 500 ms intervals from 1500, and the record
  // appears at 3500.
  ASSERT_EQ(write(254, {0xCC}), kStatusOk);
  EXPECT_EQ(read(255).data, (TBytes{3, 0, 5, 0, 0, 0}));  // manual sync, profile "time sync"
  EXPECT_EQ(read(253).data, (TBytes{0x40, 0}));
  at(2600);
  EXPECT_EQ(read(255).data[0], 99);  // 97, 98, 99, 100 after 500 ms of the start
  EXPECT_EQ(read(254).data, TBytes(20, 0));  // nothing recorded before it ends
  at(3500);
  // The module's clock starts at the first block request it hears (t = 1000 here, at
  // 12:00:00); the attempt ends 2.5 s later and the correction adds 2 s.
  const TBytes when = {2, 0, 12, 1, 6, 24};
  // Differs from `when` only in its first byte: 2 becomes 4 after the 2 s correction.
  const TBytes after = {4, 0, 12, 1, 6, 24};
  EXPECT_EQ(read(254).data, concat({{101, 101}, when, when, after}));
  EXPECT_EQ(read(255).data, (TBytes{5, 0, 5, 0, 0, 0}));
  EXPECT_EQ(read(253).data, (TBytes{0, 0}));
}

TEST_F(GsmTest, FailedSynchronisationKeepsTheLastSuccess) {
  makeMeter();
  login();
  ASSERT_EQ(write(254, {0xCC}), kStatusOk);
  // By 2500 ms a sync started at 0 has finished; 101 in the first byte marks success.
  at(2500);
  const TBytes first = read(254).data;
  ASSERT_EQ(first[0], 101);

  TGsmConfig gsm = gsmConfig();
  gsm.syncResult = 227;  // 128 + 99: the NTP request failed
  // Same meter, new module settings: a second meter on a fresh line keeps it simple.
  makeMeter("3.71", kKind3, gsm);
  login();
  ASSERT_EQ(write(254, {0xCC}), kStatusOk);
  at(5000);
  const TBytes failed = read(254).data;
  EXPECT_EQ(failed[0], 0);
  EXPECT_EQ(failed[1], 227);
  EXPECT_EQ(TBytes(failed.begin() + 8, failed.end()), TBytes(12, 0));
}

TEST_F(GsmTest, RestartShowsForAMomentAndDropsTheTransmission) {
  makeMeter();
  login();
  // A transmission is started at 0 ms; the restart at 700 ms must cut it off before it can report.
  ASSERT_EQ(write(255, {1}), kStatusOk);
  at(700);
  ASSERT_EQ(write(240, {}), kStatusOk);
  EXPECT_EQ(read(255).data, (TBytes{2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read(253).data, (TBytes{0x04, 0}));  // not ready: the panel turns red
  // The restart state lasts exactly 3000 ms, so the flag is still set at 3699 ms and cleared at
  // 3700 ms.
  at(3699);
  EXPECT_EQ(read(253).data, (TBytes{0x04, 0}));
  at(3700);
  EXPECT_EQ(read(255).data, (TBytes{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read(253).data, (TBytes{0, 0}));
  at(10000);
  // Byte 1 of block 255 holds the result, and it stays 0 long after the transmission would have
  // ended.
  EXPECT_EQ(read(255).data[1], 0);  // the dropped transmission never reports
}

TEST_F(GsmTest, IdleFlagsFollowTheSettings) {
  makeMeter();
  login();
  // Writing a nonzero port to block 136 is enough to raise flag 0x10.
  ASSERT_EQ(write(136, le16s({5000})), kStatusOk);
  EXPECT_EQ(read(253).data, (TBytes{0x10, 0}));  // TCP server listening
  TBytes profile0(30, 0);
  // Byte 2 of profile 0 carries bit 21; setting it adds 0x08, so the flags become 0x18.
  profile0[2] = 0x20;  // bit 21: modem connections allowed
  ASSERT_EQ(write(1, profile0), kStatusOk);
  EXPECT_EQ(read(253).data, (TBytes{0x18, 0}));
}

TEST_F(GsmTest, ModuleBehindTheChannelHasItsOwnState) {
  makeMeter();
  login();
  ASSERT_EQ(write(255, {0}), kStatusOk);
  ASSERT_EQ(ask({kFnModuleChannel, kChannelSlot1, 2, 0}).status, kStatusOk);
  EXPECT_EQ(read(255).data, (TBytes{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read(133).data.size(), 81u);
}
