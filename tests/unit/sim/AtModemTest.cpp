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

namespace {

// A GSM modem on the manual clock, with the computer's line speed under the test's hand.
class GsmModemTest : public ModemTest {
 protected:
  void gsm(TModemConfig config) {
    config.pin = "1234";
    reset(config);
    modem->setHostBaud([this] { return hostBaud; });
    command("ATE0+CMEE=1");
  }
  int hostBaud = 9600;
};

}  // namespace

TEST_F(GsmModemTest, PinIsAskedCountedAndItsLockSwitched) {
  gsm({.sim = TSimState::Pin, .readyAfterMs = 2000});
  const std::pair<std::string, std::string> dialogue[] = {
      {"AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
      {"AT+CLCK=\"SC\",2", "\r\n+CME ERROR: 11\r\n"},  // not before the PIN
      {"AT+CPIN=1111", "\r\n+CME ERROR: 16\r\n"},
      {"AT+CPIN=\"1234\"", "\r\nOK\r\n"},
      {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
      {"AT+CPIN=1234", "\r\n+CME ERROR: 3\r\n"},       // nothing to unlock
      {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 1\r\n\r\nOK\r\n"},
      {"AT+CLCK=\"SC\",0,4321", "\r\n+CME ERROR: 16\r\n"},
      {"AT+CLCK=\"SC\",0,1234", "\r\nOK\r\n"},
      {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 0\r\n\r\nOK\r\n"},
      {"AT+CMEE=0;+CPIN=1234", "\r\nERROR\r\n"},       // errors without their code
  };
  for (const auto& [line, reply] : dialogue) EXPECT_EQ(command(line), reply) << line;
  // The card comes up on its own a while after the PIN: READY, then the network.
  run(1990);
  EXPECT_EQ(said(), "");
  run(20);
  EXPECT_EQ(said(), "\r\n+CPIN: READY\r\n");
  run(2000);
  EXPECT_EQ(said(), "\r\nCall Ready\r\n");
  const auto lines = log.lines();
  EXPECT_EQ(log.count("at AT+CPIN=****"), 3);  // quoted or not
  EXPECT_EQ(log.count("at AT+CLCK=\"SC\",0,****"), 2);
  EXPECT_EQ(log.count("at AT+CMEE=0;+CPIN=****"), 1);
  EXPECT_EQ(log.count("pin rejected, 2 left"), 2);  // a right PIN gives the attempts back
  EXPECT_EQ(log.count("pin accepted"), 1);
  EXPECT_EQ(log.count("pin lock off"), 1);
  for (const auto& l : lines) EXPECT_EQ(l.find("1234"), std::string::npos) << l;
  for (const auto& l : lines) EXPECT_EQ(l.find("1111"), std::string::npos) << l;
}

TEST_F(GsmModemTest, ThreeWrongPinsLockTheCardToItsPuk) {
  gsm({.sim = TSimState::Pin});
  EXPECT_EQ(command("AT+CPIN=1111"), "\r\n+CME ERROR: 16\r\n");
  EXPECT_EQ(command("AT+CPIN=2222"), "\r\n+CME ERROR: 16\r\n");
  EXPECT_EQ(modem->pinAttemptsLeft(), 1);
  EXPECT_EQ(command("AT+CPIN=3333"), "\r\n+CME ERROR: 12\r\n");
  EXPECT_EQ(command("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
  EXPECT_EQ(command("AT+CPIN=1234"), "\r\n+CME ERROR: 12\r\n");  // the right PIN is too late
  EXPECT_EQ(modem->sim(), TSimState::Puk);
  EXPECT_EQ(log.count("pin rejected, sim locked to its puk"), 1);

  gsm({.sim = TSimState::None});
  EXPECT_EQ(command("AT+CPIN?"), "\r\n+CME ERROR: 10\r\n");
  EXPECT_EQ(command("AT+CLCK=\"SC\",2"), "\r\n+CME ERROR: 10\r\n");

  gsm({.sim = TSimState::Locked});
  EXPECT_EQ(command("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  EXPECT_EQ(command("AT+CLCK=\"SC\",2"), "\r\n+CLCK: 1\r\n\r\nOK\r\n");
}

TEST_F(GsmModemTest, SerialSpeedNumericCodesAndTheSavedProfile) {
  hostBaud = 19200;
  gsm({.speed = 19200});
  hostBaud = 9600;
  EXPECT_EQ(command("AT"), "");  // noise to a modem at 19200
  EXPECT_EQ(log.count("noise at 9600 baud"), 1);
  hostBaud = 19200;
  EXPECT_EQ(command("AT+IPR?"), "\r\n+IPR: 19200\r\n\r\nOK\r\n");
  EXPECT_EQ(command("AT+IPR=9600"), "\r\nOK\r\n");  // still at the old speed
  EXPECT_EQ(command("AT"), "");
  hostBaud = 9600;
  EXPECT_EQ(command("AT"), "\r\nOK\r\n");
  EXPECT_EQ(command("AT+IPR=0"), "\r\nOK\r\n");
  hostBaud = 2400;  // found from the "AT": any speed
  EXPECT_EQ(command("ATV0"), "0\r");
  EXPECT_EQ(command("AT+CPIN?"), "+CPIN: READY\r\n0\r");
  EXPECT_EQ(command("ATS99"), "4\r");
  EXPECT_EQ(command("AT+IPR=9600;&W"), "0\r");
  hostBaud = 9600;
  EXPECT_EQ(command("ATV1E1&F"), "\r\nOK\r\n");  // factory settings, but the speed stays
  EXPECT_EQ(modem->speed(), 9600);
  EXPECT_EQ(command("ATZ"), "ATZ\r0\r");  // the saved profile: numeric codes, no echo
  EXPECT_EQ(command("AT"), "0\r");
  EXPECT_EQ(log.count("profile saved"), 1);
  EXPECT_EQ(log.count("speed 9600"), 2);
  EXPECT_EQ(log.count("speed auto"), 1);
}

TEST_F(GsmModemTest, RepliesSplitRefusedOrMissing) {
  gsm({.splitPauseMs = 300, .errorOn = {"&F", "+CLCK"}, .silentOn = {"S0"}});
  run(400);
  said();
  type("AT+CPIN?\r");
  EXPECT_EQ(said(), "\r\n+CPIN: READY\r\n");
  run(290);
  EXPECT_EQ(said(), "");
  run(20);
  EXPECT_EQ(said(), "\r\nOK\r\n");
  type("AT&F\r");
  run(400);
  EXPECT_EQ(said(), "\r\nERROR\r\n");
  type("ATE1\r");
  run(400);
  EXPECT_EQ(said(), "\r\nOK\r\n");
  type("ATS0=2\r");
  run(400);
  EXPECT_EQ(said(), "ATS0=2\r");  // the echo, and nothing more
  type("AT+CLCK=\"SC\",2\r");
  run(400);
  EXPECT_EQ(said(), "AT+CLCK=\"SC\",2\r\r\nERROR\r\n");
  EXPECT_EQ(log.count("at ATS0=2"), 1);

  gsm({.silentOn = {"*"}});
  const int heard = log.count("at AT+CPIN?");
  EXPECT_EQ(command("AT"), "");
  EXPECT_EQ(command("AT+CPIN?"), "");
  EXPECT_EQ(log.count("at AT+CPIN?"), heard + 1);  // heard and logged all the same
}
