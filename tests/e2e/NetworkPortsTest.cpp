// meterctl through the TCP converter, a CLOU bench place and a dialled modem, each played
// by meter-sim on loopback sockets or a real pty.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Process.h"
#include "TempDir.h"

namespace {

// XDG_RUNTIME_DIR is pointed at the temporary home for each test, so meter-sim and meterctl meet
// on the same control socket and leave nothing outside the home.
struct PeerFixture : ::testing::Test {
  TempDir home;
  std::unique_ptr<BackgroundProcess> sim;

  // The bench control socket lives in the runtime folder; meter-sim and meterctl share the test's.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1); }
  // This is cleared again so that later tests in the same process do not inherit this test's home.
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  std::string log() const { return home.file("sim.out"); }
  void startSim(std::vector<std::string> args) {
    args.insert(args.begin(), METER_SIM_PATH);
    sim = std::make_unique<BackgroundProcess>(args, log());
  }
  // meterctl runs with the home as its service home, runtime folder and working directory. The
  // default limit is 30 s.
  RunResult ctl(std::vector<std::string> args, int timeoutMs = 30000) const {
    args.insert(args.begin(), METERCTL_PATH);
    return runProgram(args, {{"GSM_SERVICE_HOME", home.path()}, {"XDG_RUNTIME_DIR", home.path()}}, home.path(),
                      timeoutMs);
  }
  // The port of a ready line such as "tcp 127.0.0.1:41234".
  std::string readyPort(const std::string& prefix) const {
    const std::string line = waitForLine(log(), prefix);
    return line.empty() ? std::string() : line.substr(line.rfind(':') + 1);
  }
};

// This is the expected output of "read 18" from the simulated meter, printed as space-separated
// hex bytes. The converter and modem tests both check against it.
const std::string kSerialHex = "31 30 32 30 33 30 34 30 35 30";

}  // namespace

TEST_F(PeerFixture, ReadsThroughTheTcpConverter) {
  startSim({"--tcp", "0", "--split", "4", "--split-pause", "5"});
  const std::string port = readyPort("tcp ");
  ASSERT_FALSE(port.empty());
  // A long inter-byte interval: the answer still ends as soon as its CRC checks.
  const auto r = ctl({"-c", "XPort[1](127.0.0.1," + port + ",2000,3000,2000,0,0)", "read", "18"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kSerialHex + "\n");
}

TEST_F(PeerFixture, SilentConverterAndOneThatDoesNotAccept) {
  startSim({"--tcp", "0", "--tcp-silent"});
  const std::string port = readyPort("tcp ");
  // A converter that accepts but never answers gives the meter no-connection text.
  auto r = ctl({"-c", "XPort[1,1](127.0.0.1," + port + ",300,0,2000,0,0)", "read", "0"});
  EXPECT_EQ(r.err, "Нет связи с электросчетчиком\n");
  // The first simulator is dropped before the second starts. Each one reports its own port in a
  // fresh "tcp " line.
  sim.reset();
  startSim({"--tcp", "0", "--accept-delay", "10000"});
  const std::string slow = readyPort("tcp ");
  r = ctl({"-c", "XPort[1](127.0.0.1," + slow + ",300,0,500,0,0)", "read", "0"});
  EXPECT_EQ(r.exitCode, 1);
  // The accept delay of 10000 ms is far beyond the second run's settings, so meterctl ends with
  // exit code 1 and a TCP no-connection message naming host and port.
  EXPECT_EQ(r.err, "Нет соединения TCP: 127.0.0.1:" + slow + "\n");
}

TEST_F(PeerFixture, ReadsThroughABenchPlace) {
  // The pid varies the bind port between parallel runs. getpid() % 3000 * 2 % 6000 is even and
  // within 0..5998, so bind lies in 42000..47998. For pid 12345: 345 * 2 = 690, giving bind 42690.
  const int bind = 42000 + (::getpid() % 3000) * 2 % 6000;
  startSim({"--bench-server", "0", "--bench-bind-port", std::to_string(bind), "--bench-places", "1-8", "--bench-control",
            "Стенд", "--bench-answer", "place"});
  const std::string port = readyPort("bench ");
  ASSERT_FALSE(waitForLine(log(), "control ").empty());
  // The settings file can only be written once the bench's port is known from its ready line.
  home.write("zpr417.cfg", "[common]\nclou_title=Стенд\nclou_timeout=2\n[clou]\nserver_ip_adr=127.0.0.1\nserver_port=" +
                               port + "\nbind_port=" + std::to_string(bind) + "\n");
  const auto r = ctl({"-c", "CLOU_5=CLOU[1](5)", "read", "18"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "31 30 32 30 33 30 34 30 30 35\n");  // the meter at place 5
  const auto init = linesStartingWith(log(), "init ");
  // Two identical init lines are expected, both on bind + 9. The bench frame below comes from bind
  // + 8.
  EXPECT_EQ(init, std::vector<std::string>(2, "init " + std::to_string(bind + 9) + " init 9600 n 8 1"));
  EXPECT_EQ(linesStartingWith(log(), "frame "), std::vector<std::string>{"frame " + std::to_string(bind + 8) + " 5"});
  EXPECT_EQ(linesStartingWith(log(), "select "), std::vector<std::string>{"select 5 -> 5"});
}

TEST_F(PeerFixture, BenchControlProgramRefusals) {
  const std::pair<std::string, std::string> table[] = {
      {"0", "Не открыто окно прямого управления стендом в программе CHECK.EXE управления CLOU\n"},
      {"-1", "Неверный номер места 7 в программе CHECK.EXE управления CLOU\n"},
      {"-2", "Ошибка установки места 7 в программе CHECK.EXE управления CLOU\n"},
  };
  // Without a [clou] section each call stops at the control program's answer. That answer is the
  // only thing that differs between rows.
  home.write("zpr417.cfg", "[common]\nclou_title=Стенд\nclou_timeout=2\n");
  for (const auto& [answer, text] : table) {
    // A new simulator per row gives each refusal code alone. It is reset at the end of the row, so
    // after the loop no control program is running.
    startSim({"--bench-control", "Стенд", "--bench-answer", answer});
    ASSERT_FALSE(waitForLine(log(), "control ").empty());
    EXPECT_EQ(ctl({"-c", "CLOU_7=CLOU(7)", "read", "0"}).err, text) << answer;
    sim.reset();
  }
  EXPECT_EQ(ctl({"-c", "CLOU_7=CLOU(7)", "read", "0"}).err, "Не найдена программа CHECK.EXE управления CLOU\n");
}

// Numbers of the settings file that overflowed: clou_timeout=3000000 aborted a sanitizer
// build and gave "Неверный номер места" in release; ports wrapped at 16 bits.
TEST_F(PeerFixture, BenchSettingsOutOfRangeNameTheKey) {
  // One simulator serves every row, because each row must already fail while the settings file is
  // being read.
  startSim({"--bench-control", "Стенд", "--bench-answer", "place"});
  ASSERT_FALSE(waitForLine(log(), "control ").empty());
  const std::pair<std::string, std::string> table[] = {
      {"[common]\nclou_title=Стенд\nclou_timeout=3000000\n",
       "Неверное значение параметра \"clou_timeout\" в разделе [common] файла zpr417.cfg: 3000000 (допустимо 0..600)\n"},
      {"[common]\nclou_title=Стенд\nclou_timeout=5x\n",
       "Неверное значение параметра \"clou_timeout\" в разделе [common] файла zpr417.cfg: 5x (допустимо 0..600)\n"},
      {"[common]\nclou_title=Стенд\n[clou]\nserver_port=70000\n",
       "Неверное значение параметра \"server_port\" в разделе [clou] файла zpr417.cfg: 70000 (допустимо 0..65535)\n"},
      {"[common]\nclou_title=Стенд\n[clou]\nbind_port=65530\n",
       "Неверное значение параметра \"bind_port\" в разделе [clou] файла zpr417.cfg: 65530 (допустимо 1..65526)\n"},
      {"[clou]\nbind_port2=-1\n",
       "Неверное значение параметра \"bind_port2\" в разделе [clou] файла zpr417.cfg: -1 (допустимо 1..65535)\n"},
  };
  for (const auto& [settings, text] : table) {
    home.write("zpr417.cfg", settings);
    // Only the bind_port2 row addresses place 37; all other rows address place 5.
    const auto r = ctl({"-c", "CLOU_5=CLOU(" + std::string(settings.find("bind_port2") != std::string::npos ? "37" : "5") + ")",
                        "read", "0"});
    EXPECT_EQ(r.exitCode, 1) << settings;
    EXPECT_EQ(r.err, text) << settings;
  }
}

// The converter resets the connection in the middle of an answer.
TEST_F(PeerFixture, ConverterResetMidAnswerIsALostConnection) {
  // The sim is told to reset the connection after 7 bytes of the answer. meterctl reports this as
  // a lost TCP connection, not as a silent meter.
  startSim({"--tcp", "0", "--reset-after", "7"});
  const std::string port = readyPort("tcp ");
  ASSERT_FALSE(port.empty());
  const auto r = ctl({"-c", "XPort[1,2](127.0.0.1," + port + ",1000,300,2000,0,0)", "read", "18"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Нет соединения TCP: 127.0.0.1:" + port + "\n");
}

TEST_F(PeerFixture, DialsReadsAndHangsUp) {
  startSim({"--modem", "--com", "4", "--home", home.path(), "--modem-connect-delay", "100"});
  ASSERT_TRUE(waitForPath(home.file("ports/COM4")));
  // The &F in the connection string turns up at the front of the modem's init command,
  // AT&FE1S7=30, in the expected log below.
  const auto r = ctl({"-c", "Модем[1](T5551234,4,&F)", "read", "18"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kSerialHex + "\n");
  // An empty prefix returns every log line, in order.
  auto lines = linesStartingWith(log(), "");
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the ready line: the pty's path
  EXPECT_EQ(lines, (std::vector<std::string>{"at AT&FE1S7=30", "at ATDT5551234", "dial T5551234", "connect", "escape",
                                             "at ATH", "hangup"}));
}

TEST_F(PeerFixture, LineFailuresOfTheModem) {
  const std::pair<std::string, std::string> table[] = {
      {"busy", "Телефонная линия занята\n"},
      {"no-dial-tone", "Модем не подключен к телефонной линии\n"},
      {"error", "Ошибка при наборе номера абонента\n"},
      {"no-carrier", "Нет связи с удаленным модемом\n"},
  };
  for (const auto& [result, text] : table) {
    // Each row dials the same number, but the sim answers with a different line result. The 200 ms
    // after which no-carrier is reported keeps the rows short.
    startSim({"--modem", "--com", "4", "--home", home.path(), "--modem-number", "5551234=" + result,
              "--modem-no-carrier-after", "200"});
    ASSERT_TRUE(waitForPath(home.file("ports/COM4")));
    EXPECT_EQ(ctl({"-c", "Модем[1](T5551234,4)", "read", "0"}).err, text) << result;
    sim.reset();
  }
}

TEST_F(PeerFixture, FarSideHangsUpDuringAnExchange) {
  // The password is answered, then the far side goes away.
  startSim({"--modem", "--com", "4", "--home", home.path(), "--modem-connect-delay", "100", "--modem-drop-after", "1"});
  ASSERT_TRUE(waitForPath(home.file("ports/COM4")));
  // The modem drops the link after one exchange. The write therefore fails after its first step,
  // with exit code 1 and the far-side hangup text.
  const auto r = ctl({"-c", "Модем[1](T5551234,4)", "write", "21", "1", "01000200"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Удаленный модем разорвал соединение\n");
}
