/*
 * Tests TVirtualMeter alone: frames from the test helpers go straight to receive, which yields an
 * optional reply carrying bytes and a delay. The cases cover the N, S, NX and SX addressing modes
 * and pre-frames, frames it must ignore, parameter reads and their refusals, and both password
 * levels with the access timeout and address change. They also cover the clock-correction rule,
 * module channels on one and two slots, block storage with its commands, and the configured
 * faults. The MeterTest fixture reaches the meter in mode N at whatever address it currently
 * listens on.
 */
#include <gtest/gtest.h>

#include "MeterProtocol.h"
#include "SimTestFrames.h"
#include "VirtualMeter.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;
using simtest::frameS;
using simtest::hex;
using simtest::withCrc;

namespace {

// A meter at address 1, serial 1020304050, reached in mode N; answers are taken apart into
// function, parameter, status and data after checking their envelope.
class MeterTest : public ::testing::Test {
 protected:
  // status starts at 0xEE so a missing answer is not mistaken for status 0.
  struct Answer {
    std::uint8_t function = 0, param = 0, status = 0xEE;
    TBytes data;
  };

  // Addresses the frame to the meter's current listening address and records it in sentTo for ask
  // to check. nowMs is the meter's time, which the access timeout counts against.
  std::optional<TBytes> send(const TBytes& body, std::int64_t nowMs = 0) {
    sentTo = meter.listeningAddress();
    auto reply = meter.receive(frameN(sentTo, body), nowMs);
    if (!reply) return std::nullopt;
    return reply->bytes;
  }

  // Takes a mode-N answer apart: byte 0 address, 1 function, 2 parameter, 3 status, then data up
  // to the 2 CRC bytes. For "01 83 00 00 03 01" plus CRC this gives function 0x83, parameter 0,
  // status 0 and data {03 01}.
  Answer ask(const TBytes& body, std::int64_t nowMs = 0) {
    const auto bytes = send(body, nowMs);
    Answer answer;
    if (!bytes) {
      ADD_FAILURE() << "no answer";
      return answer;
    }
    // false selects the CRC of mode-N frames; the serial-number and extended modes use true, as
    // the cases below build them.
    EXPECT_TRUE(crcMatches(*bytes, false));
    EXPECT_EQ((*bytes)[0], sentTo);  // the answer is addressed like the request
    answer.function = (*bytes)[1];
    answer.param = (*bytes)[2];
    answer.status = (*bytes)[3];
    answer.data.assign(bytes->begin() + 4, bytes->end() - 2);
    return answer;
  }

  // A read request is function, parameter, sub and two zero bytes.
  Answer read(std::uint8_t param, std::uint8_t sub = 0) { return ask({kFnRead, param, sub, 0, 0}); }
  std::uint8_t write(std::uint8_t param, std::uint8_t sub, const TBytes& data, std::int64_t nowMs = 0) {
    return ask(concat({{kFnWrite, param, sub}, data}), nowMs).status;
  }
  std::uint8_t login(std::uint8_t level, const std::string& password, std::int64_t nowMs = 0) {
    return ask(concat({{kFnPassword, 0, level}, ascii(password)}), nowMs).status;
  }
  // Mode 2 opens a module channel in the tests below; mode 0 toward kChannelMeter closes it.
  std::uint8_t channel(std::uint8_t target, std::uint8_t mode = 2) {
    return ask({kFnModuleChannel, target, mode, 0}).status;
  }

  // A default meter: address 1, serial 1020304050, a GSM module in slot 1 and slot 2 empty. Tests
  // assign a fresh TVirtualMeter to change its configuration.
  TVirtualMeter meter;
  std::uint8_t sentTo = 0;
};

std::string text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Each mode's request is compared with its whole expected answer. The serial-number modes answer
// with the meter's first 8 serial characters, "10203040". A pre-frame answer is only function with
// bit 7, parameter and status 0, with no data.
TEST_F(MeterTest, AnswersRecordedRequestsInEveryMode) {
  struct Case {
    const char* name;
    TBytes request;
    TBytes answer;
  };
  // Type code 0x0103, little-endian, after status 0; the function comes back with bit 7.
  const Case cases[] = {
      {"N", hex("01 03 00 00 00 00 CA 45"), withCrc(hex("01 83 00 00 03 01"), false)},
      {"S", hex("FF 7F 00 31 30 32 30 33 30 34 30 03 00 00 00 00 3F FF"),
       withCrc(concat({hex("FF 7F 00"), ascii("10203040"), hex("83 00 00 03 01")}), true)},
      {"NX", hex("FF 7F 03 0E 05 00 01 03 00 00 00 00 BC 6F"),
       withCrc(hex("FF 7F 03 0E 05 00 01 83 00 00 03 01"), true)},
      {"SX", withCrc(concat({hex("FF 7F 01 14 09"), ascii("1020????"), hex("03 00 00 00 00")}), true),
       withCrc(concat({hex("FF 7F 01 14 09"), ascii("10203040"), hex("83 00 00 03 01")}), true)},
      {"pre-frame N", hex("01 21 37 08 24 80 DB 28"), withCrc(hex("01 A1 37 00"), false)},
      // In the extended modes the pre-frame carries the complement of the host's counter.
      {"pre-frame NX", withCrc(hex("FF 7F 03 0E FA 00 01 21 37 08 24 80"), true),
       withCrc(hex("FF 7F 03 0C FA 00 01 A1 37 00"), true)},
  };
  // SCOPED_TRACE labels any failure with the mode it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = meter.receive(c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, c.answer);
  }
}

// For each of these frames receive must yield no reply at all, not an error answer.
TEST_F(MeterTest, KeepsQuietAboutFramesThatAreNotForIt) {
  const TBytes read0 = hex("03 00 00 00 00");
  const TBytes good = frameN(1, read0);
  TBytes badCrc = good;
  badCrc.back() ^= 1;
  const TBytes cases[] = {
      frameN(2, read0),                                   // another address
      badCrc,                                             //
      frameS("10203041", read0),                          // another serial number
      frameS("2???????", read0),                          // a mask that does not fit
      TBytes(good.begin(), good.end() - 1),               // cut short
      frameN(1, hex("03 00")),                            // too short to be a request
  };
  for (const auto& frame : cases) EXPECT_FALSE(meter.receive(frame)) << ::testing::PrintToString(frame);
}

// Address 0 reaches the meter although it listens on 1, and a mask with '?' in any positions
// matches when its fixed digits fit.
TEST_F(MeterTest, AddressZeroAndWildcardMasksReachTheMeter) {
  EXPECT_TRUE(meter.receive(frameN(0, hex("03 00 00 00 00"))));
  const auto reply = meter.receive(frameS("10??30?0", hex("03 12 00 00 00")));
  ASSERT_TRUE(reply);
  // The answer names the meter itself, not the mask it was reached by.
  EXPECT_EQ(text(TBytes(reply->bytes.begin() + 3, reply->bytes.begin() + 11)), "10203040");
}

// Each case gives function, parameter, sub, expected status and expected data length. Functions
// 0x13, 0x23 and 0x33 read as 0x03 does.
TEST_F(MeterTest, ReadsParametersAndRefusesWhatItDoesNotHave) {
  struct Case {
    std::uint8_t function, param, sub, status;
    std::size_t size;
  };
  const Case cases[] = {
      {0x03, 0, 0, 0, 2},   {0x03, 17, 0, 0, 16}, {0x03, 18, 0, 0, 10}, {0x33, 20, 0, 0, 4},
      {0x13, 20, 2, 0, 4},  {0x23, 21, 0, 0, 1},  {0x03, 21, 1, 0, 4},  {0x03, 22, 0, 0, 8},
      {0x03, 23, 3, 0, 6},  {0x03, 68, 1, 0, 14}, {0x03, 69, 133, 0, 81},
      {0x03, 17, 1, 3, 0},  // the long type text exists on two-slot meters only
      {0x03, 99, 0, 2, 0},  {0x03, 21, 5, 3, 0},  {0x03, 69, 77, 2, 0},
      {0x03, 32, 0, 1, 0},  // the clock is set, not read, over this parameter
      {0x05, 0, 0, 1, 0},   {0x43, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "function " << int(c.function) << " param " << int(c.param)
                                      << "/" << int(c.sub));
    const Answer answer = ask({c.function, c.param, c.sub, 0, 0});
    // Even a refusal echoes the function with bit 7 set and the parameter.
    EXPECT_EQ(answer.function, c.function | 0x80);
    EXPECT_EQ(answer.param, c.param);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.data.size(), c.size);
  }
  EXPECT_EQ(text(read(18).data), "1020304050");
  EXPECT_EQ(text(read(20).data), "3.65");
  const TBytes slot1 = read(68, 0).data;
  EXPECT_EQ(slot1[12], 2);  // a GSM module fitted by default
  EXPECT_EQ(slot1[13], 2);
  // The empty slot 2 reads as 14 zero bytes.
  EXPECT_EQ(read(68, 1).data, TBytes(14, 0));
}

// A wrong password keeps writes refused, and the right one at level 0 opens them. Writing address
// 7 changes address() at once but not the listening address until access ends, as traced below.
TEST_F(MeterTest, PasswordOpensProtectedWritesUntilAccessEnds) {
  EXPECT_EQ(write(21, 0, {7}), kStatusNoAccess);
  EXPECT_EQ(login(0, "wrong!!!"), kStatusBadArgument);
  EXPECT_EQ(write(21, 0, {7}), kStatusNoAccess);
  EXPECT_EQ(login(0, "58203146"), kStatusOk);
  EXPECT_EQ(write(21, 0, {7}), kStatusOk);
  // The new address takes over when the access ends: the end of the session still
  // reaches the meter at the address it was written from.
  EXPECT_EQ(meter.address(), 7);
  EXPECT_TRUE(meter.receive(frameN(1, hex("03 00 00 00 00"))));
  EXPECT_FALSE(meter.receive(frameN(7, hex("03 00 00 00 00"))));
  EXPECT_EQ(ask({kFnEndAccess, 0, 0}).status, kStatusOk);
  EXPECT_FALSE(meter.receive(frameN(1, hex("03 00 00 00 00"))));
  EXPECT_TRUE(meter.receive(frameN(7, hex("03 00 00 00 00"))));
  // After kFnEndAccess the next protected write is refused again.
  EXPECT_EQ(write(21, 0, {8}), kStatusNoAccess);
}

// Every case starts from a fresh meter, so a change such as the new address does not carry over.
// It logs in at level 1 and then level 0 with the same password and expects the status of each.
// For example, 69/137 is refused with 4 under level 1 and accepted under level 0. Malformed writes
// fail alike under both levels.
TEST_F(MeterTest, AdditionalPasswordOpensLessThanTheMainOne) {
  const TBytes time = {0, 30, 12, 1, 6, 24};
  struct Case {
    std::uint8_t param, sub;
    TBytes data;
    std::uint8_t additional, main;
  };
  const Case cases[] = {
      {21, 0, {5}, 0, 0},
      {23, 0, hex("80 25 01 00 00 01"), 0, 0},
      {69, 137, TBytes(16, 1), 4, 0},  // module blocks need the main password
      {32, 2, time, 4, 0},
      {37, 0, ascii("12345678"), 4, 0},
      {37, 1, ascii("58203146"), 0, 0},
      {23, 0, hex("80 25 01"), 5, 5},  // a record is 6 bytes
      {37, 1, ascii("short"), 5, 5},
      {23, 9, TBytes(6, 0), 3, 3},
      {18, 0, ascii("1111111111"), 1, 1},  // the serial number is not for writing
      {98, 0, {1}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.param) << "/" << int(c.sub));
    meter = TVirtualMeter();
    ASSERT_EQ(login(1, "58203146"), 0);
    EXPECT_EQ(write(c.param, c.sub, c.data), c.additional);
    ASSERT_EQ(login(0, "58203146"), 0);
    EXPECT_EQ(write(c.param, c.sub, c.data), c.main);
  }
}

// 32/0 works without login, 32/2 needs access and 32/1 is a bad argument. With freeTimeCorrection
// off, 32/0 needs access as well.
TEST_F(MeterTest, ClockCorrectionNeedsNoPasswordUnlessTheMeterInsists) {
  const TBytes time = {0, 30, 12, 1, 6, 24};
  EXPECT_EQ(write(32, 0, time), kStatusOk);
  EXPECT_EQ(write(32, 2, time), kStatusNoAccess);
  EXPECT_EQ(write(32, 1, time), kStatusBadArgument);

  TMeterConfig strict;
  strict.access.freeTimeCorrection = false;
  meter = TVirtualMeter(strict);
  EXPECT_EQ(write(32, 0, time), kStatusNoAccess);
}

// Writing 37/0 changes only the level-0 password; level 1 keeps the old one, level 2 never
// accepted it, and a 3-character password is rejected as bad data.
TEST_F(MeterTest, NewPasswordReplacesTheOldOne) {
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(37, 0, ascii("abc     ")), kStatusOk);
  EXPECT_EQ(login(0, "58203146"), kStatusBadArgument);
  EXPECT_EQ(login(0, "abc     "), kStatusOk);
  EXPECT_EQ(login(1, "58203146"), kStatusOk);  // the other level keeps its own
  EXPECT_EQ(login(2, "58203146"), kStatusBadArgument);
  EXPECT_EQ(ask(concat({{kFnPassword, 0, 0}, ascii("abc")})).status, kStatusBadData);
}

// Access opened at 5000 ms with a 1000 ms timeout still allows a write at 6000 and refuses one at
// 6001. The write at 6000 did not push the end to 7000, so the time counts from the login.
TEST_F(MeterTest, AccessRunsOutAfterItsTimeout) {
  TMeterConfig config;
  config.access.accessTimeoutMs = 1000;
  meter = TVirtualMeter(config);
  ASSERT_EQ(login(0, "58203146", 5000), kStatusOk);
  EXPECT_EQ(write(21, 0, {1}, 6000), kStatusOk);
  EXPECT_EQ(write(21, 0, {1}, 6001), kStatusNoAccess);
}

// "123" is stored as "123     ", padded with spaces to 8 characters.
TEST_F(MeterTest, ConfiguredPasswordsArePaddedWithSpaces) {
  TMeterConfig config;
  config.access.password = "123";
  meter = TVirtualMeter(config);
  EXPECT_EQ(login(0, "123     "), kStatusOk);
}

// With both switched off, reading parameter 0 answers function 0x03 unchanged and
// kStatusNoParameter.
TEST_F(MeterTest, TypeCodeCanBeMissingAndBit7Off) {
  TMeterConfig config;
  config.typeCodeReadable = false;
  config.functionBit7 = false;
  meter = TVirtualMeter(config);
  const Answer answer = read(0);
  EXPECT_EQ(answer.function, 0x03);
  EXPECT_EQ(answer.status, kStatusNoParameter);
}

// A closed channel keeps meter.channel() at 0 and an open one at 1. Through slot 1 the module
// answers its own version, 23/1 and 69/139, and refuses 21. After the channel closes, the meter's
// own 69/139 still holds 3.
TEST_F(MeterTest, ModuleChannelHandsRequestsToTheModuleUntilClosed) {
  EXPECT_EQ(channel(kChannelSlot2), kStatusBadArgument);  // slot 2 is empty
  EXPECT_EQ(meter.channel(), 0);
  EXPECT_EQ(channel(kChannelSlot1), kStatusOk);
  EXPECT_EQ(meter.channel(), 1);
  EXPECT_EQ(ask({0x21, 0x37, 0x08, 0x24, 0x80}).status, kStatusOk);  // pre-frame
  EXPECT_EQ(text(read(20).data), "1.07");
  EXPECT_EQ(read(23, 1).data.size(), 6u);
  EXPECT_EQ(read(21).status, kStatusNoParameter);  // the module has no network address
  // A block written through the channel lands in the module, not in the meter.
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(69, 139, {5}), kStatusOk);
  EXPECT_EQ(read(69, 139).data, TBytes{5});
  EXPECT_EQ(channel(kChannelMeter, 0), kStatusOk);
  EXPECT_EQ(text(read(20).data), "3.65");
  EXPECT_EQ(read(69, 139).data, TBytes{3});
}

// With slot 2 fitted with code 3, 17/1 returns the long type text with a closing NUL, 68/1 names
// code 3 in byte 13, and a channel opened to slot 2 with mode 5 reaches that module.
TEST_F(MeterTest, TwoSlotMeterReachesBothModules) {
  TMeterConfig config;
  config.version = "6.12";
  config.typeText = "CE308 S31.543.OR.SYUVJLFZ";
  TModuleConfig ethernet;
  ethernet.code = 3;
  ethernet.firmware = "2.01";
  config.slots[1] = ethernet;
  meter = TVirtualMeter(config);
  EXPECT_EQ(text(read(17, 1).data), config.typeText + '\0');
  EXPECT_EQ(read(68, 1).data[13], 3);
  ASSERT_EQ(channel(kChannelSlot2, 5), kStatusOk);
  EXPECT_EQ(text(read(20).data), "2.01");
  EXPECT_EQ(read(69, 111).data.size(), 27u);
}

// 69/133 keeps its block size of 81 bytes. 240 and 254 are accepted as commands, after which 254
// reads as 20 zero bytes. 69/77, refused on read before, is kept with the 2 bytes written.
TEST_F(MeterTest, BlockStoreKeepsBlockSizesAndTakesCommands) {
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  TBytes apn = ascii("m2m.example");
  apn.resize(81, 0);
  EXPECT_EQ(write(69, 133, apn), kStatusOk);
  const TBytes stored = read(69, 133).data;
  ASSERT_EQ(stored.size(), 81u);
  EXPECT_EQ(text(TBytes(stored.begin(), stored.begin() + 11)), "m2m.example");
  EXPECT_EQ(write(69, 240, {}), kStatusOk);      // restart
  EXPECT_EQ(write(69, 254, {0xCC}), kStatusOk);  // start a time synchronisation
  EXPECT_EQ(read(69, 254).data, TBytes(20, 0));
  EXPECT_EQ(write(69, 77, {1, 2}), kStatusOk);
  EXPECT_EQ(read(69, 77).data, (TBytes{1, 2}));
}

// Each case sets the fault anew, and the reply must match exactly. BadCrc flips bit 0 of the last
// CRC byte, WrongFunction answers 0x87 instead of 0x83, WrongParameter answers 1, Truncate keeps 5
// bytes without CRC, and Busy answers status 7 with no data.
TEST_F(MeterTest, FaultsChangeTheAnswerTheWayTheyAreNamed) {
  const TBytes read0 = hex("03 00 00 00 00");
  const TBytes good = withCrc(hex("01 83 00 00 03 01"), false);
  struct Case {
    TFaultConfig fault;
    std::optional<TBytes> expected;
  };
  const Case cases[] = {
      {{TFault::Silent}, std::nullopt},
      {{TFault::BadCrc}, concat({TBytes(good.begin(), good.end() - 1), {std::uint8_t(good.back() ^ 1)}})},
      {{TFault::WrongFunction}, withCrc(hex("01 87 00 00 03 01"), false)},
      {{TFault::WrongParameter}, withCrc(hex("01 83 01 00 03 01"), false)},
      {{TFault::Truncate, 5}, hex("01 83 00 00 03")},
      {{TFault::Busy}, withCrc(hex("01 83 00 07"), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(faultName(c.fault.kind));
    meter.setFault(c.fault);
    const auto reply = meter.receive(frameN(1, read0));
    ASSERT_EQ(reply.has_value(), c.expected.has_value());
    if (reply) {
      EXPECT_EQ(reply->bytes, *c.expected);
    }
  }
  // Garbage keeps the answer's length but matches neither CRC form.
  meter.setFault({TFault::Garbage});
  const auto garbage = meter.receive(frameN(1, read0));
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->bytes.size(), good.size());
  EXPECT_FALSE(crcMatches(garbage->bytes, false));
  EXPECT_FALSE(crcMatches(garbage->bytes, true));
}

// SilentAfter with 2 answers twice and then stays quiet. SilentFirst with 2 stays quiet twice and
// then answers. The reply carries its 150 ms delay in delayMs instead of the meter waiting.
TEST_F(MeterTest, CountedFaultsAndDelay) {
  const TBytes frame = frameN(1, hex("03 00 00 00 00"));
  meter.setFault({TFault::SilentAfter, 2});
  EXPECT_TRUE(meter.receive(frame));
  EXPECT_TRUE(meter.receive(frame));
  EXPECT_FALSE(meter.receive(frame));
  EXPECT_FALSE(meter.receive(frame));

  meter.setFault({TFault::SilentFirst, 2, 150});
  EXPECT_FALSE(meter.receive(frame));
  EXPECT_FALSE(meter.receive(frame));
  const auto reply = meter.receive(frame);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->delayMs, 150);
}

// Only writes fail: the read still returns kStatusOk, and the clock write returns
// kStatusMemoryFailure.
TEST_F(MeterTest, WriteFailsSparesReads) {
  meter.setFault({TFault::WriteFails});
  EXPECT_EQ(read(20).status, kStatusOk);
  EXPECT_EQ(write(32, 0, {0, 0, 0, 1, 1, 24}), kStatusMemoryFailure);
}
