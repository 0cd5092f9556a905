/*
 * Checks the frame codec against CRC arithmetic and against requests recorded from a real
 * exchange. The checksum is tested on the standard nine-digit check string. Every recorded frame
 * must parse into the expected addressing and body, and must fail to parse after any single byte
 * is damaged. Separate cases show that `frameComplete` only judges whether enough bytes have
 * arrived, which is different from whether a frame is valid.
 */
#include <gtest/gtest.h>

#include "FrameCodec.h"
#include "SimCrc.h"
#include "SimTestFrames.h"

using namespace sim;
using simtest::hex;

// The check value 0x4B37 is appended high byte first (4B 37); the complemented form inverts every
// bit, giving B4 C8.
TEST(SimCrc, CheckValueGoesOutHighByteFirstAndComplementedOutsideModeN) {
  const std::string text = "123456789";
  TBytes plain(text.begin(), text.end());
  TBytes complemented = plain;
  EXPECT_EQ(crc16(plain.data(), plain.size()), 0x4B37);
  appendCrc(plain, false);
  appendCrc(complemented, true);
  EXPECT_EQ(TBytes(plain.end() - 2, plain.end()), hex("4B 37"));
  EXPECT_EQ(TBytes(complemented.end() - 2, complemented.end()), hex("B4 C8"));
}

// One recorded frame, given as hex text, together with the fields `parseRequest` must extract from
// it; serialMask is empty and counter is 0 for modes that do not carry them.
struct RecordedRequest {
  const char* name;
  const char* bytes;
  TFrameMode mode;
  std::uint8_t address;
  const char* serialMask;
  std::uint8_t counter;
  const char* body;
};

// Requests written down from a real exchange, CRC included.
const RecordedRequest kRecorded[] = {
    {"N read of parameter 0", "01 03 00 00 00 00 CA 45", TFrameMode::N, 1, "", 0, "03 00 00 00 00"},
    {"S read of parameter 0", "FF 7F 00 31 30 32 30 33 30 34 30 03 00 00 00 00 3F FF", TFrameMode::S, 0,
     "10203040", 0, "03 00 00 00 00"},
    {"NX read, counter 5", "FF 7F 03 0E 05 00 01 03 00 00 00 00 BC 6F", TFrameMode::NX, 1, "", 5,
     "03 00 00 00 00"},
    {"controller pre-frame", "01 21 37 08 24 80 DB 28", TFrameMode::N, 1, "", 0, "21 37 08 24 80"},
};

TEST(FrameCodec, ParsesRecordedRequestsAndRejectsThemWithAnyByteDamaged) {
  for (const auto& recorded : kRecorded) {
    SCOPED_TRACE(recorded.name);
    const TBytes frame = hex(recorded.bytes);
    const auto request = parseRequest(frame);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->addressing.mode, recorded.mode);
    EXPECT_EQ(request->addressing.address, recorded.address);
    EXPECT_EQ(request->addressing.serialMask, recorded.serialMask);
    EXPECT_EQ(request->addressing.counter, recorded.counter);
    EXPECT_EQ(request->body, hex(recorded.body));
    for (std::size_t i = 0; i < frame.size(); ++i) {
      TBytes damaged = frame;
      // XOR with 0x10 flips one bit in byte i, and the CRC has to catch every such single-byte
      // change, including changes to the CRC bytes themselves.
      damaged[i] ^= 0x10;
      EXPECT_FALSE(parseRequest(damaged)) << "byte " << i;
    }
  }
}

TEST(FrameCodec, RejectsExtendedFrameWhoseLengthByteDisagrees) {
  // The NX frame above with one byte too many before the CRC, length byte left at 0x0E.
  const TBytes frame = simtest::withCrc(hex("FF 7F 03 0E 05 00 01 03 00 00 00 00 00"), true);
  EXPECT_FALSE(parseRequest(frame));
  // The length byte and the CRC agree about where the frame ends, so it counts as complete even
  // though `parseRequest` rejects it.
  EXPECT_TRUE(frameComplete(frame));  // the line hands it over; the meter ignores it
}

TEST(FrameCodec, FrameCompleteOnlyWhenCrcChecksOrLengthReached) {
  const TBytes n = hex("01 03 00 00 00 00 CA 45");
  // With the last CRC byte missing, an N frame is not complete; the NX frame below must be
  // likewise incomplete one byte short of its length.
  EXPECT_FALSE(frameComplete(TBytes(n.begin(), n.end() - 1)));
  EXPECT_TRUE(frameComplete(n));
  const TBytes nx = hex("FF 7F 03 0E 05 00 01 03 00 00 00 00 BC 6F");
  EXPECT_FALSE(frameComplete(TBytes(nx.begin(), nx.end() - 1)));
  EXPECT_TRUE(frameComplete(nx));
}
