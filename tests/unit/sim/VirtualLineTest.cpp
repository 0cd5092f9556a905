/*
 * Tests TVirtualLine through TLoopbackPort, the port a program would use. Bytes written reach the
 * line's meters, and answers, echoes and collisions come back through Read. Waits and timeouts run
 * on the port's manual clock, so timings are exact. Cases cover a frame written in pieces, a
 * damaged frame, echo, meters answering together, baud-rate wire time, late answers and purge,
 * line faults and a closed port.
 */
#include <gtest/gtest.h>

#include "LoopbackPort.h"
#include "SimTestFrames.h"
#include "VirtualLine.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;
using simtest::frameS;
using simtest::hex;
using simtest::withCrc;

namespace {

// A read of parameter 0 sent to address 1 in mode N, and the default meter's answer to it.
const TBytes kRead0 = hex("01 03 00 00 00 00 CA 45");
const TBytes kAnswer0 = withCrc(hex("01 83 00 00 03 01"), false);

// One line, one port on a manual clock: waiting costs nothing and time is exact.
class LineTest : public ::testing::Test {
 protected:
  // Opened here so every test starts with a port that reads and writes.
  LineTest() : port(line) { port.Open(); }

  // Writes the whole frame, expects every byte taken, then does a single read.
  TBytes exchange(const TBytes& frame, int timeoutMs = 0) {
    EXPECT_EQ(port.Write(frame.data(), static_cast<int>(frame.size())), static_cast<int>(frame.size()));
    return readAll(timeoutMs);
  }
  // One Read of up to 254 bytes, waiting at most timeoutMs on the port's clock; whatever that one
  // call delivers is returned.
  TBytes readAll(int timeoutMs = 0) {
    std::uint8_t buffer[254];
    const int n = port.Read(buffer, sizeof buffer, timeoutMs);
    return TBytes(buffer, buffer + n);
  }
  std::int64_t nowUs() { return port.clock().nowUs(); }

  TVirtualLine line;
  TLoopbackPort port;
};

}  // namespace

TEST_F(LineTest, LoopbackPortCarriesAnExchange) {
  line.addMeter();
  EXPECT_EQ(exchange(kRead0), kAnswer0);
  EXPECT_EQ(readAll(), TBytes{});  // nothing more comes
}

// Three bytes are no frame yet, so nothing comes back within 5 ms. The rest completes the frame,
// which is answered and counted once.
TEST_F(LineTest, FrameWrittenInPiecesIsAnsweredOnce) {
  line.addMeter();
  port.Write(kRead0.data(), 3);
  EXPECT_EQ(readAll(5), TBytes{});
  port.Write(kRead0.data() + 3, static_cast<int>(kRead0.size()) - 3);
  EXPECT_EQ(readAll(), kAnswer0);
  EXPECT_EQ(line.framesHeard(), 1);
}

// Flipping a bit in byte 2 spoils the CRC. The frame is heard but not answered, and ends at the
// idle gap, so the next intact frame is not joined to its bytes and is answered.
TEST_F(LineTest, DamagedFrameEndsAtTheIdleGapAndTheNextFrameIsHeardCleanly) {
  line.addMeter();
  TBytes damaged = kRead0;
  damaged[2] ^= 0x40;
  EXPECT_EQ(exchange(damaged, 200), TBytes{});
  EXPECT_EQ(line.framesHeard(), 1);
  EXPECT_EQ(exchange(kRead0), kAnswer0);
}

// With no meter only the request comes back; with one, the echo comes first and the answer
// follows.
TEST_F(LineTest, EchoingLineReturnsTheRequestBeforeTheAnswer) {
  line.setEcho(true);
  EXPECT_EQ(exchange(kRead0), kRead0);  // nobody home: only the echo
  line.addMeter();
  EXPECT_EQ(exchange(kRead0), concat({kRead0, kAnswer0}));
}

TEST_F(LineTest, MetersAnsweringTogetherCollide) {
  TMeterConfig second;
  second.address = 2;
  second.serial = "1020304151";
  line.addMeter();
  line.addMeter(second);
  // Addressed by number, only one answers.
  EXPECT_EQ(exchange(frameN(2, hex("03 00 00 00 00"))), withCrc(hex("02 83 00 00 03 01"), false));
  // A mask both serial numbers fit: both answer at once, and the wire ANDs their bytes.
  const TBytes body = hex("03 00 00 00 00");
  // a and b are the answers each meter would give alone, differing in the serial digit and the
  // CRC. The expected wire bytes are their bytewise AND, so the result equals neither.
  const TBytes a = withCrc(concat({hex("FF 7F 00"), ascii("10203040"), hex("83 00 00 03 01")}), true);
  const TBytes b = withCrc(concat({hex("FF 7F 00"), ascii("10203041"), hex("83 00 00 03 01")}), true);
  TBytes merged(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) merged[i] = a[i] & b[i];
  const TBytes heard = exchange(frameS("1020304?", body));
  EXPECT_EQ(heard, merged);
  EXPECT_NE(heard, a);
  EXPECT_NE(heard, b);
}

// At 9600 baud with 10 bits a character, one character takes 1,000,000 × 10 / 9600 = 1041 us after
// truncation.
TEST_F(LineTest, BaudRateGivesRequestAndAnswerTheirWireTime) {
  line.addMeter();
  line.setBaud(9600);  // 10 bits a character: 1041 us
  const std::int64_t start = nowUs();
  port.Write(kRead0.data(), static_cast<int>(kRead0.size()));
  EXPECT_EQ(readAll(5), TBytes{});  // 8 + 8 characters take 16.7 ms
  EXPECT_EQ(readAll(50), kAnswer0);
  // 8 request plus 8 answer characters give 16 × 1041 = 16656 us: the read returned when the last
  // byte arrived, not at its 50 ms limit.
  EXPECT_EQ(nowUs() - start, 16 * 1041);
}

// A 300 ms meter delay misses a 100 ms read; a 500 ms read still gets the answer.
TEST_F(LineTest, LateAnswerMissesTheTimeoutAndArrivesLater) {
  TMeterConfig slow;
  slow.fault.delayMs = 300;
  line.addMeter(slow);
  EXPECT_EQ(exchange(kRead0, 100), TBytes{});
  EXPECT_EQ(readAll(500), kAnswer0);
  // A purge after the timeout does not stop an answer that is still on its way.
  port.Write(kRead0.data(), static_cast<int>(kRead0.size()));
  port.Purge();
  EXPECT_EQ(readAll(1000), kAnswer0);
}

// The fault is set on the line, not on a meter. SilentFirst with 1 swallows one answer only, and
// Truncate with 4 passes the first 4 bytes of the next.
TEST_F(LineTest, LineFaultActsOnWhateverTheMetersSend) {
  line.addMeter();
  line.setFault({TFault::SilentFirst, 1});
  EXPECT_EQ(exchange(kRead0), TBytes{});
  EXPECT_EQ(exchange(kRead0), kAnswer0);
  line.setFault({TFault::Truncate, 4});
  EXPECT_EQ(exchange(kRead0), TBytes(kAnswer0.begin(), kAnswer0.begin() + 4));
}

// A closed port accepts no bytes, and the line hears no frame.
TEST_F(LineTest, ClosedPortNeitherSendsNorReceives) {
  line.addMeter();
  port.Close();
  EXPECT_EQ(port.Write(kRead0.data(), static_cast<int>(kRead0.size())), 0);
  EXPECT_EQ(line.framesHeard(), 0);
  TVirtualLine other;
  // SameSettings is true for a port on the same line and false for one on another line.
  TLoopbackPort same(line), different(other);
  EXPECT_TRUE(port.SameSettings(same));
  EXPECT_FALSE(port.SameSettings(different));
}
