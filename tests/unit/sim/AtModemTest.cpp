#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AtModem.h"
#include "PtyTransport.h"
#include "SimTestFrames.h"
#include "SimTestLog.h"
#include "Sockets.h"

using namespace sim;
using namespace std::string_literals;
using simtest::hex;
using simtest::withCrc;

namespace {

const std::string kRequest = "\x01\x03\x00\x00\x00\x00\xCA\x45"s;
const TBytes kAnswerBytes = withCrc(hex("01 83 00 00 03 01"), false);
const std::string kAnswer(kAnswerBytes.begin(), kAnswerBytes.end());

// The modem on a manual clock: what the host types arrives at `now`, and run() lets time
// pass in 10 ms steps, collecting what the modem says meanwhile.
class ModemTest : public ::testing::Test {
 protected:
  explicit ModemTest(TModemConfig config = {}) { reset(config); }

  void reset(TModemConfig config) {
    line = std::make_unique<TVirtualLine>();
    line->addMeter();
    modem = std::make_unique<TAtModem>(*line, config, log.sink());
  }
  void type(const std::string& text) {
    modem->receive(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), now);
    run(0);
  }
  void run(int ms) {
    const std::int64_t end = now + std::int64_t{ms} * 1000;
    for (;;) {
      modem->poll(now);
      std::uint8_t buffer[256];
      std::size_t n;
      while ((n = modem->take(buffer, sizeof buffer, now)) > 0) heard.append(reinterpret_cast<char*>(buffer), n);
      if (now >= end) break;
      now = std::min(end, now + 10'000);
    }
  }
  // What the modem has said since the last call.
  std::string said() { return std::exchange(heard, {}); }
  // Types a command line and returns the reply that follows at once.
  std::string command(const std::string& line) {
    type(line + "\r");
    return said();
  }
  void connect(const std::string& number = "T5551234") {
    ASSERT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
    type("ATD" + number + "\r");
    run(600);
    ASSERT_EQ(said(), "\r\nCONNECT 9600\r\n");
  }

  std::int64_t now = 1'000'000;
  std::unique_ptr<TVirtualLine> line;
  std::unique_ptr<TAtModem> modem;
  simtest::LogLines log;
  std::string heard;
};

}  // namespace

TEST_F(ModemTest, CommandDialogueWithEchoOnAndOff) {
  const std::pair<std::string, std::string> dialogue[] = {
      {"AT&FE1S7=30", "AT&FE1S7=30\r\r\nOK\r\n"},  // echo first, as after &F
      {"ats7?", "ats7?\r\r\n030\r\n\r\nOK\r\n"},   // lower case, register read back
      {"ATFOO", "ATFOO\r\r\nERROR\r\n"},
      {"ATS7=300", "ATS7=300\r\r\nERROR\r\n"},
      {"ATE0", "ATE0\r\r\nOK\r\n"},                 // the line itself still echoed
      {"AT", "\r\nOK\r\n"},
      {"ATH", "\r\nOK\r\n"},
      {"ATO", "\r\nNO CARRIER\r\n"},                // no call to go back to
      {"\x01\x02noise AT Z", "\r\nOK\r\n"},         // whatever precedes AT is skipped
      {"AT", "AT\r\r\nOK\r\n"},                      // Z turned echo back on
      {"no command here", "no command here\r"},
  };
  for (const auto& [line, reply] : dialogue) EXPECT_EQ(command(line), reply) << line;
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "at AT&FE1S7=30");
  EXPECT_EQ(log.count("at AT Z"), 1);
  EXPECT_EQ(log.count("hangup"), 1);
}

TEST_F(ModemTest, DialResultDependsOnTheNumber) {
  struct Case {
    std::string dial;
    std::string reply;
    int notBeforeMs, byMs;
  };
  const Case cases[] = {
      {"T111", "\r\nBUSY\r\n", 0, 1000},
      {"P2-22", "\r\nNO DIAL TONE\r\n", 0, 1000},
      {"333", "\r\nERROR\r\n", 0, 1000},
      {"T444", "\r\nNO CARRIER\r\n", 1900, 2100},  // the S7 wait of 2 s
      {"T999", "\r\nNO CARRIER\r\n", 1900, 2100},  // not listed
      {"T555", "", 60'000, 60'000},                // never a word
      {"T777", "\r\nCONNECT 9600\r\n", 400, 600},
  };
  TModemConfig config;
  for (const auto& [digits, result] : std::map<std::string, TDialResult>{
           {"111", TDialResult::Busy}, {"222", TDialResult::NoDialTone}, {"333", TDialResult::Error},
           {"444", TDialResult::NoCarrier}, {"555", TDialResult::Silent}, {"777", TDialResult::Meter}})
    config.numbers[digits] = result;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    reset(config);
    command("ATE0S7=2");
    type("ATD" + c.dial + "\r");
    EXPECT_EQ(said(), "");
    run(c.notBeforeMs - 10);
    EXPECT_EQ(said(), "");
    run(c.byMs - c.notBeforeMs + 10);
    EXPECT_EQ(said(), c.reply);
  }
}

TEST_F(ModemTest, RingsOnceASecondThenConnects) {
  reset({.connectDelayMs = 500, .rings = 2});
  command("ATE0");
  type("ATDT5551234\r");
  const std::pair<int, std::string> timeline[] = {
      {990, ""}, {20, "\r\nRINGING\r\n"}, {980, ""}, {20, "\r\nRINGING\r\n"}, {480, ""}, {20, "\r\nCONNECT 9600\r\n"},
  };
  for (const auto& [ms, expected] : timeline) {
    run(ms);
    EXPECT_EQ(said(), expected) << "after " << ms << " ms more";
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"at ATE0", "at ATDT5551234", "dial T5551234", "ringing",
                                                   "ringing", "connect"}));
}

TEST_F(ModemTest, AnyByteWhileDialingCancelsTheCall) {
  command("ATE0");
  type("ATD5551234\r");
  run(100);
  type("\r");
  EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
  run(2000);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(modem->state(), TAtModem::TState::Idle);
}

TEST_F(ModemTest, EscapeNeedsTheGuardTimeBeforeAndAfter) {
  connect();
  type(kRequest);
  run(50);
  EXPECT_EQ(said(), kAnswer);

  // Too soon after the frame: the pluses are data.
  run(500);
  type("+++");
  run(1500);
  EXPECT_EQ(said(), "");
  // Silence before, but a byte too soon after: data as well.
  type("+++");
  run(500);
  type("x");
  run(1500);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(modem->state(), TAtModem::TState::Data);

  type("+++");
  run(990);
  EXPECT_EQ(said(), "");
  run(20);
  EXPECT_EQ(said(), "\r\nOK\r\n");
  EXPECT_EQ(modem->state(), TAtModem::TState::Escaped);

  // The call is still up: back online, a frame, out again and hang up.
  EXPECT_EQ(command("ATO"), "\r\nCONNECT 9600\r\n");
  type(kRequest);
  run(50);
  EXPECT_EQ(said(), kAnswer);
  run(1000);
  type("+++");
  run(1000);
  EXPECT_EQ(said(), "\r\nOK\r\n");
  EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
  EXPECT_EQ(modem->state(), TAtModem::TState::Idle);
  type(kRequest);
  run(100);
  EXPECT_EQ(said(), "") << "no call: the frame is noise to the command parser";
  EXPECT_EQ(log.count("escape"), 2);
  EXPECT_EQ(log.count("online"), 1);
  EXPECT_EQ(log.count("hangup"), 1);
}

TEST_F(ModemTest, FarSideHangsUpAfterTheConfiguredAnswers) {
  reset({.dropAfter = 2});
  connect();
  for (int i = 0; i < 2; ++i) {
    type(kRequest);
    run(50);
    EXPECT_EQ(said(), kAnswer) << i;
  }
  type(kRequest);
  run(50);
  EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem->state(), TAtModem::TState::Idle);
  EXPECT_EQ(log.count("drop"), 1);
  EXPECT_EQ(command("AT"), "\r\nOK\r\n");
}

namespace {

// The modem behind a real pty, and the host side opened as the program opens a serial port.
class ModemOnPty : public ::testing::Test {
 protected:
  ModemOnPty() : modem(line, {.connectDelayMs = 200, .guardMs = 300}, log.sink()), pty(modem) {
    line.addMeter();
    pty.open();
    worker = std::thread([this] { pty.run(stop); });
    host = TFd(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY));
    termios t{};
    ::tcgetattr(host.get(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(host.get(), TCSANOW, &t);
  }
  ~ModemOnPty() override {
    stop = true;
    worker.join();
  }

  void write(const std::string& text) {
    ASSERT_EQ(::write(host.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads until `until` has arrived or waitMs has passed; returns all that came.
  std::string readUntil(const std::string& until, int waitMs = 2000) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!waitReadable(host.get(), 20)) continue;
      char buffer[128];
      const ssize_t n = ::read(host.get(), buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  TVirtualLine line;
  simtest::LogLines log;
  TAtModem modem;
  TPtyTransport pty;
  std::atomic<bool> stop{false};
  std::thread worker;
  TFd host;
};

}  // namespace

TEST_F(ModemOnPty, ProgramsWholeCallThroughARealPty) {
  ASSERT_TRUE(host.valid());
  write("AT&FE1S7=30\r");
  EXPECT_EQ(readUntil("OK\r\n"), "AT&FE1S7=30\r\r\nOK\r\n");
  write("ATDT5551234\r");
  EXPECT_EQ(readUntil("CONNECT 9600\r\n"), "ATDT5551234\r\r\nCONNECT 9600\r\n");
  write(kRequest);
  EXPECT_EQ(readUntil(kAnswer), kAnswer);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  write("+++");
  EXPECT_EQ(readUntil("OK\r\n"), "\r\nOK\r\n");
  write("ATH\r");
  EXPECT_EQ(readUntil("OK\r\n"), "ATH\r\r\nOK\r\n");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"at AT&FE1S7=30", "at ATDT5551234", "dial T5551234", "connect",
                                                   "escape", "at ATH", "hangup"}));
}
