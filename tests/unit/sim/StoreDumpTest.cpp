/*
 * Checks the text form that dumpStores writes and loadStores reads. Each line names a meter's
 * serial number, "meter" or a module slot, a parameter/sub pair and the cell's bytes in hex, and
 * "#" lines carry counters such as restarts. Tests drive in-process TVirtualLine meters with
 * frames, then look for exact dump lines. A round trip loads a dump into a second line with the
 * same meters and expects an identical dump. loadStores must reject unusable lines with
 * std::invalid_argument, and writeFileReplacing must replace a file whole with mode 0600. With
 * METER_SIM_PATH defined, the simulator program itself is run over its pty and stopped, and its
 * exit dump is checked.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "MeterProtocol.h"
#include "PasswordScramble.h"
#include "Process.h"
#include "SimTestFrames.h"
#include "StoreDump.h"
#include "TempDir.h"
#include "VirtualLine.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;
using simtest::hex;

namespace {

// Compares whole rows split on '\n', so a dump line matches only exactly; a row still ending in
// '\r' would not equal a line given without it.
bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);)
    if (row == line) return true;
  return false;
}

// Two upper-case hex digits a byte with no separators, the form the expected dump lines use;
// {0x0A, 0xFF} gives "0AFF".
std::string hexText(const TBytes& bytes) {
  std::string text;
  // Two digits plus the terminator that snprintf always writes.
  char pair[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// Produces the bytes a host sends for a password cell: the text is copied into a zero-filled block
// of kBlockSize bytes and scrambled with the 8-character serial and kSapPassword. The password
// must fit in the block.
TBytes scrambledSsidPassword(const std::string& password, const std::string& serial8) {
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  std::copy(password.begin(), password.end(), block.begin());
  const auto out = gsm_password::Scramble(block, serial8, gsm_password::kSapPassword);
  return TBytes(out.begin(), out.end());
}

// Meter configuration with a module of code 4, firmware "2.03", in slots[0], which the dump names
// "slot1".
TMeterConfig wifiMeter() {
  TMeterConfig config;
  TModuleConfig wifi;
  wifi.code = 4;
  wifi.firmware = "2.03";
  config.slots[0] = wifi;
  return config;
}

// A meter is asked and answers on the line in-process; only the status matters here.
std::uint8_t send(TVirtualMeter& meter, const TBytes& body) {
  // Yields byte 3 of the reply, the status, or 0xEE when there is no reply or it is too short to
  // hold one, so a silent meter fails the ASSERT against kStatusOk.
  const auto reply = meter.receive(frameN(meter.listeningAddress(), body));
  return reply && reply->bytes.size() > 3 ? reply->bytes[3] : 0xEE;
}

}  // namespace

// The first meter logs in, gets a scrambled value written to 69/172 and is sent 69/240. The dump
// must show that cell in clear, zero-padded to 82 bytes, and one restart for this meter only. The
// untouched second meter still lists 69/172 as 82 zero bytes.
TEST(StoreDump, ListsEveryStoredCellOfTheMetersAndTheirModules) {
  TVirtualLine line;
  TVirtualMeter& meter = line.addMeter(wifiMeter());
  TMeterConfig second = wifiMeter();
  second.address = 2;
  second.serial = "1020304051";
  line.addMeter(second);
  // The block writes below need the main password, so the login comes first.
  ASSERT_EQ(send(meter, concat({{kFnPassword, 0, 0}, ascii("58203146")})), kStatusOk);
  ASSERT_EQ(send(meter, concat({{kFnWrite, kParamBlocks, 172}, scrambledSsidPassword("secret", "10203040")})), kStatusOk);
  ASSERT_EQ(send(meter, {kFnWrite, kParamBlocks, 240}), kStatusOk);

  const std::string dump = dumpStores(line);
  TBytes password = ascii("secret");
  // The cell is 82 bytes, so the expected clear text is the password followed by zeros.
  password.resize(82, 0);
  EXPECT_TRUE(hasLine(dump, "1020304050 meter 69/172 " + hexText(password))) << dump;  // in clear
  // Cells the meter has from its configuration are dumped as well, not only those written, such as
  // the serial number in 18/0 and the module's firmware in slot1 20/0.
  EXPECT_TRUE(hasLine(dump, "1020304050 meter 18/0 31303230333034303530"));
  EXPECT_TRUE(hasLine(dump, "1020304050 slot1 20/0 322E3033"));
  EXPECT_TRUE(hasLine(dump, "1020304050 meter 68/0 574946492D4D4F4400FF00000404"));
  EXPECT_TRUE(hasLine(dump, "# 1020304050 meter restarts 1"));
  EXPECT_TRUE(hasLine(dump, "1020304051 meter 69/172 " + hexText(TBytes(82, 0))));
  // 69/240 went to the first meter only, so the second has no restart line.
  EXPECT_FALSE(hasLine(dump, "# 1020304051 meter restarts 1"));
}

// "*" loads a cell into every meter, and CR LF endings, blank lines and "#" lines are accepted.
// Cells a text does not name keep their defaults, and a loaded cell is exactly what a read frame
// returns. Dumping, loading that dump into a fresh line with the same meters and dumping again
// must give the same text.
TEST(StoreDump, LoadedCellsAreWhatTheMetersAnswerAndADumpLoadsBack) {
  TVirtualLine line;
  TVirtualMeter& first = line.addMeter(wifiMeter());
  TMeterConfig other = wifiMeter();
  other.address = 2;
  other.serial = "1020304051";
  TVirtualMeter& second = line.addMeter(other);
  loadStores(line,
             "# blocks to start with\r\n"
             "\n"
             "* meter 69/111 0102\n"
             "1020304051 slot1 23/1 004B01070202\r\n"
             "1020304050 meter 69/173 C0A80001FFFFFF00C0A800FE001A2B3C4D5E0300\n");
  EXPECT_EQ(*first.core().store().find(69, 111), hex("01 02"));
  EXPECT_EQ(*second.core().store().find(69, 111), hex("01 02"));
  EXPECT_EQ(*second.module(1)->store().find(23, 1), hex("00 4B 01 07 02 02"));
  // slot1 23/1 of the first meter was not in the text, so it keeps its default, whose first byte
  // is 0x80.
  EXPECT_EQ(first.module(1)->store().find(23, 1)->at(0), 0x80);
  // A read (function 03) of 69/173, since 0x45 is 69 and 0xAD is 173. The data lies between the
  // 4-byte head and the 2-byte CRC.
  const auto reply = first.receive(frameN(1, hex("03 45 AD 00 00")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(TBytes(reply->bytes.begin() + 4, reply->bytes.end() - 2),
            hex("C0 A8 00 01 FF FF FF 00 C0 A8 00 FE 00 1A 2B 3C 4D 5E 03 00"));

  TVirtualLine copy;
  copy.addMeter(wifiMeter());
  copy.addMeter(other);
  // The copy needs meters with the same serial numbers and slots, since a line for an unknown
  // meter or an empty slot makes loading throw.
  loadStores(copy, dumpStores(line));
  EXPECT_EQ(dumpStores(copy), dumpStores(line));
}

// Each case gets a fresh line with one meter, and the bad line follows an accepted "#" line, so
// the throw must come from that line. The cases are an unknown serial, an empty slot, an unknown
// target, an odd digit count, a non-hex digit, a sub above 255, no sub, no data, data in two
// fields and a short serial.
TEST(StoreDump, LoadRefusesLinesItCannotUse) {
  const char* bad[] = {
      "1020304059 meter 69/111 00",   // no such meter
      "1020304050 slot2 23/1 00",     // nothing in slot 2
      "1020304050 modem 23/1 00",
      "1020304050 meter 69/111 0",    // half a byte
      "1020304050 meter 69/111 0G",
      "1020304050 meter 69/256 00",
      "1020304050 meter 69 00",
      "1020304050 meter 69/111",
      "1020304050 meter 69/111 00 11",
      "10203 meter 69/111 00",
  };
  for (const char* text : bad) {
    TVirtualLine line;
    line.addMeter(wifiMeter());
    EXPECT_THROW(loadStores(line, std::string("# fine\n") + text + "\n"), std::invalid_argument) << text;
  }
}

// A longer old file must be cut to the new contents, with mode 0600. A missing directory must
// throw runtime_error. Exactly one file must remain, so no temporary file is left beside it.
TEST(StoreDump, FileIsReplacedWholeAndKeptPrivate) {
  const TempDir dir;
  const std::string path = dir.file("blocks.dump");
  dir.write("blocks.dump", "old contents that are longer than the new ones\n");
  writeFileReplacing(path, "new\n");
  EXPECT_EQ(dir.read("blocks.dump"), "new\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the modules' passwords in clear
  EXPECT_THROW(writeFileReplacing(dir.file("missing/blocks.dump"), "x"), std::runtime_error);
  std::size_t files = 0;
  // Counts every entry of the directory, temporary files included.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

#ifdef METER_SIM_PATH
// The program as an end-to-end test runs it: cells loaded at start, a frame over the pty,
// SIGTERM, and the file tells what the meter holds.
TEST(StoreDump, MeterSimWritesWhatItHoldsWhenTerminated) {
  // The module of code 4 is fitted in slot 1 and code 3 in slot 2. After login, the second frame
  // writes 3 bytes to 69/175 over a value of 2 bytes loaded at start, and the exit dump must show
  // the 3 written bytes.
  const TempDir dir;
  dir.write("start.blocks", "* meter 69/175 0000\n");  // shorter than the block: replaced as loaded
  BackgroundProcess sim({METER_SIM_PATH, "--slot1", "code=4", "--slot2", "code=3", "--version", "6.10",
                         "--load-blocks", dir.file("start.blocks"), "--dump-on-exit", dir.file("end.dump")},
                        dir.file("out.txt"));
  // The program prints its pty's path; an empty result means it never appeared.
  const std::string pty = waitForLine(dir.file("out.txt"), "/dev/");
  ASSERT_FALSE(pty.empty());
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Raw mode lets frame bytes through the pty without line editing or translation.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  // Each frame must be written whole; the 200 ms pause gives the program time to answer before one
  // read expects some reply.
  const auto exchange = [fd](const TBytes& frame) {
    ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::uint8_t answer[64];
    EXPECT_GT(::read(fd, answer, sizeof answer), 0);
  };
  exchange(frameN(1, concat({{kFnPassword, 0, 0}, ascii("58203146")})));
  exchange(frameN(1, hex("10 45 AF 11 27 03")));  // TCP server port 10001, routing and NetBIOS
  ::close(fd);
  // Stopping the program is what makes it write end.dump.
  sim.stop();
  const std::string dump = dir.read("end.dump");
  EXPECT_TRUE(hasLine(dump, "1020304050 meter 69/175 112703")) << dump;
  // The code-3 module in slot 2 dumps its 69/111 cell as 27 zero bytes.
  EXPECT_TRUE(hasLine(dump, "1020304050 slot2 69/111 " + hexText(TBytes(27, 0))));
}
#endif
