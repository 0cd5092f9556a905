// meterctl against meter-sim over a real pty pinned as COM5: what a user or a script
// sees, from the bytes on the line to the message and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Process.h"
#include "TempDir.h"

namespace {

struct SimFixture : ::testing::Test {
  TempDir home;
  std::unique_ptr<BackgroundProcess> sim;

  // Starts a virtual meter on a pty linked as ports/COM5 of the test's program folder.
  void startSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{METER_SIM_PATH, "--pty", "--com", "5", "--home", home.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim = std::make_unique<BackgroundProcess>(argv, home.file("sim.out"));
    ASSERT_TRUE(waitForPath(home.file("ports/COM5"))) << "meter-sim did not come up";
  }
  void writeProfile(const std::string& text) const { home.write("meter.ini", text); }
  RunResult ctl(std::vector<std::string> args, int sigintAfterMs = -1) const {
    args.insert(args.begin(), METERCTL_PATH);
    return runProgram(args, {{"GSM_SERVICE_HOME", home.path()}}, home.path(), 20000, sigintAfterMs);
  }
  static int countLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::size_t pos = 0;
    while ((pos = text.find("\n" + prefix, pos)) != std::string::npos) ++n, ++pos;
    return n + (text.rfind(prefix, 0) == 0 ? 1 : 0);
  }
};

// "1020304050" as meterctl prints it.
const std::string kSerialHex = "31 30 32 30 33 30 34 30 35 30";

}  // namespace

TEST_F(SimFixture, ReadsTheMeterInAllFourFrameModes) {
  startSim({"--address", "7", "--serial", "1020304050"});
  const std::pair<const char*, const char*> modes[] = {
      {"N", "RS232[7](5)"}, {"S", "RS232[0,0,10203040](5)"}, {"NX", "RS232[7,0,,1](5)"}, {"SX", "RS232[0,0,1020????,1](5)"}};
  for (const auto& [mode, description] : modes) {
    const auto r = ctl({"-c", description, "read", "18"});
    EXPECT_EQ(r.exitCode, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.out, kSerialHex + "\n") << mode;
  }
  const auto type = ctl({"-c", "RS232[7](5)", "type"});
  EXPECT_EQ(type.out, "3\n");
  const auto version = ctl({"-c", "RS232[7](5)", "--phase", "2", "version"});
  EXPECT_EQ(version.out, "365\n");
}

TEST_F(SimFixture, TraceShowsEveryFrameInBothDirections) {
  startSim({"--address", "1"});
  const auto r = ctl({"-c", "RS232[1](5)", "--phase", "3", "--trace", "read", "20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Phase C reads use function 0x33.
  EXPECT_NE(r.err.find(" 01 33 14 00 00 00 "), std::string::npos) << r.err;
  EXPECT_EQ(countLines(r.err, "> "), 1);
  EXPECT_EQ(countLines(r.err, "< "), 1);
  EXPECT_NE(r.err.find("< "), std::string::npos);
}

TEST_F(SimFixture, SilentMeterIsTriedRetriesPlusOneTimes) {
  startSim({"--fault", "silent"});
  const auto r = ctl({"-c", "RS232[1,2](5,9600,no,no,1,200)", "--trace", "read", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(countLines(r.err, "> "), 3) << r.err;
  EXPECT_NE(r.err.find("\nНет связи с электросчетчиком\n"), std::string::npos) << r.err;
}

TEST_F(SimFixture, EchoingLineWithoutMeterIsReportedAsEcho) {
  startSim({"--echo", "--fault", "silent"});
  const auto r = ctl({"-c", "RS232[1](5,9600,no,no,1,200)", "read", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Принято эхо от передатчика Возможно неправильно выбран тип интерфейса\n");
  // The same line taken as an echo line removes the echo and reaches nothing behind it.
  const auto cl = ctl({"-c", "CL[1](5,,,,,200)", "read", "0"});
  EXPECT_EQ(cl.err, "Нет связи с электросчетчиком\n");
}

TEST_F(SimFixture, EchoLineWithAMeterBehindItWorks) {
  startSim({"--echo"});
  const auto r = ctl({"-c", "MBUS[1](5)", "read", "18"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kSerialHex + "\n");
}

// Answers timed to trip an early end at 2400 baud give the same result with early frame
// end on (the default) and off (the settings key): a pause inside the answer longer
// than the confirmation silence, a late first byte, bytes after a whole frame, a
// beginning of the answer that is a whole frame by itself, an echo ahead of the answer.
TEST_F(SimFixture, HardAnswerTimingsReadTheSameWithEarlyFrameEndOnAndOff) {
  struct Case {
    std::vector<std::string> sim;
    const char* param;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--pause-inside", "40"}, "18", kSerialHex + "\n", ""},
      {{"--delay", "300"}, "18", kSerialHex + "\n", ""},
      {{"--trailing-garbage", "3"}, "18", "", "Ошибка CRC в принятом сообщении\n"},
      // All eight data bytes (the first two made the CRC of the six in front of them).
      {{"--crc-prefix-param", "22"}, "22", "50 FE 30 30 30 30 30 31\n", ""},
      {{"--echo"}, "18", "", "Ошибка CRC в принятом сообщении\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args{"--baud-timing", "2400"};
    args.insert(args.end(), k.sim.begin(), k.sim.end());
    startSim(args);
    std::string outputs[2];
    for (const int early : {1, 0}) {
      home.write("zpr417.cfg", "[common]\r\nearly_frame_end=" + std::to_string(early) + "\r\n");
      const auto r = ctl({"-c", "RS232[1](5,2400)", "read", k.param});
      EXPECT_EQ(r.err, k.err) << k.sim[0] << " early " << early;
      if (!k.out.empty()) {
        EXPECT_EQ(r.out, k.out) << k.sim[0] << " early " << early;
      }
      outputs[early] = r.out;
    }
    EXPECT_EQ(outputs[1], outputs[0]) << k.sim[0];
    sim.reset();
  }
}

TEST_F(SimFixture, DeviceErrorTextAndStatus) {
  startSim();
  const auto r = ctl({"-c", "RS232[1](5)", "read", "99"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Параметр недоступен\n");
}

TEST_F(SimFixture, WriteNeedsThePasswordAndEndsTheAccess) {
  writeProfile("[meter]\naddress=1\npassword=11112222\n");
  startSim({"--profile", home.file("meter.ini")});
  // No terminal: the prompt after the refused default password counts as cancelled.
  auto r = ctl({"-c", "RS232[1](5)", "write", "21", "0", "09"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Несанкционированный доступ\n");
  // A wrong password asks again; with no terminal that second prompt is cancelled too.
  r = ctl({"-c", "RS232[1](5)", "--password", "1111", "write", "21", "0", "09"});
  EXPECT_EQ(r.err, "Несанкционированный доступ\n");
  r = ctl({"-c", "RS232[1](5)", "--password", "11112222", "--trace", "write", "21", "0", "0x09"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The last frame sent ends the access (function 0x20), still at the old address.
  const auto lastSent = r.err.rfind("> ");
  ASSERT_NE(lastSent, std::string::npos);
  EXPECT_NE(r.err.find(" 01 20 00 00 ", lastSent), std::string::npos) << r.err;
  // The meter now answers at address 9.
  EXPECT_EQ(ctl({"-c", "RS232[9](5)", "read", "21"}).out, "09\n");
}

TEST_F(SimFixture, CtrlCCancelsTheRunningExchange) {
  startSim({"--fault", "silent"});
  const auto r = ctl({"-c", "RS232[1,5](5,9600,no,no,1,5000)", "read", "0"}, 500);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Обмен прерван пользователем !\n");
}

TEST_F(SimFixture, PortHeldByAnotherProgramIsAnOpenError) {
  startSim();
  const int fd = ::open(home.file("ports/COM5").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto r = ctl({"-c", "RS232[1](5)", "read", "0"});
  ::close(fd);
  EXPECT_EQ(r.exitCode, 1);
  // One line on standard error: the cause follows the first line after a blank.
  EXPECT_EQ(r.err, "Ошибка открытия порта:COM5 Порт занят другой программой\n");
}

TEST_F(SimFixture, UsesTheSelectedConnectionOfTheWorkingDirectory) {
  startSim({"--address", "4"});
  home.write("connection.cfg", "a=RS232[3](5)\r\nb=RS232[4](5)\r\n");
  home.write("zpr417.cfg", "[common]\r\ncur_connection=1\r\n");
  const auto r = ctl({"type"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
}

TEST(Meterctl, BadInputEndsInAMessage) {
  TempDir home;
  const std::vector<std::pair<std::vector<std::string>, std::pair<int, std::string>>> table = {
      {{"-c", "Serial(1)", "type"}, {1, "Ошибка создания соединения 'Serial(1)'\n"}},
      {{"-c", "RS232(1,7)", "type"}, {1, "Ошибка задания параметров последовательного порта\n"}},
      {{"-c", "RS232(77)", "type"}, {1, "Ошибка открытия порта:COM77 Устройство не найдено: /dev/ttyACM12\n"}},
      {{"-c", "Opto", "type"},
       {1, "Ошибка открытия порта:COM1 Это не последовательный порт: " + home.file("ports/COM1") + "\n"}},
      {{"-c", "Модем(T1,0)", "type"}, {1, "Ошибка задания параметров модема\n"}},
      {{"-c", "CLOU_x=CLOU(1)", "type"}, {1, "Неверный номер места x в программе CHECK.EXE управления CLOU\n"}},
      // Timeouts that wrapped at 32 bits (4294967295 ms waited 65 ms) are refused.
      {{"-c", "RS232(1,9600,no,no,1,4294967295)", "type"}, {1, "Ошибка задания параметров последовательного порта\n"}},
      {{"-c", "RS232(1,9600,no,no,1,600001)", "type"}, {1, "Ошибка задания параметров последовательного порта\n"}},
      {{"-c", "RS232(1,9600,no,no,1,0,4294967295)", "type"}, {1, "Ошибка задания параметров последовательного порта\n"}},
      {{"-c", "CLOU(1,9600,no,no,1,4294967295)", "type"}, {1, "Ошибка задания параметров последовательного порта\n"}},
      {{"-c", "XPort(127.0.0.1,1,4294967295)", "type"},
       {1, "Ошибка задания параметров TCP соединения: Время ожидания ответа (мс) = 4294967295 (допустимо 0..600000)\n"}},
      {{"-c", "XPort(127.0.0.1,1,5000,0,10000,200,-5)", "type"},
       {1, "Ошибка задания параметров TCP соединения: Задержка перед передачей пакета (мс) = -5 (допустимо 0..600000)\n"}},
      {{"-c", "XPort(127.0.0.1,70000)", "type"},
       {1, "Ошибка задания параметров TCP соединения: Номер порта = 70000 (допустимо 1..65535)\n"}},
  };
  // COM1 is pinned to a file that is no serial device, so the test does not depend on the machine.
  std::filesystem::create_directory(home.file("ports"));
  home.write("ports/COM1", "");
  for (const auto& [args, expected] : table) {
    std::vector<std::string> argv{METERCTL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = runProgram(argv, {{"GSM_SERVICE_HOME", home.path()}}, home.path());
    EXPECT_EQ(r.exitCode, expected.first) << args[1];
    EXPECT_EQ(r.err, expected.second) << args[1];
  }
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{}, {"read"}, {"read", "256"}, {"frobnicate"}, {"--phase", "4", "type"}, {"write", "1", "2", "XYZ"}}) {
    std::vector<std::string> argv{METERCTL_PATH};
    argv.insert(argv.end(), usage.begin(), usage.end());
    EXPECT_EQ(runProgram(argv, {{"GSM_SERVICE_HOME", home.path()}}, home.path()).exitCode, 2);
  }
}

// A password given to meterctl must not be readable by other local users (process
// list) nor end up in a trace that is pasted into a bug report.
namespace {

const std::string kPasswordHex = "31 31 31 31 32 32 32 32";  // "11112222"
const std::string kDefaultPasswordHex = "35 38 32 30 33 31 34 36";  // "58203146"

std::string readCmdline(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(SimFixture, PasswordFromFileOrStdinWritesAndTraceMasksEveryPassword) {
  writeProfile("[meter]\naddress=1\npassword=11112222\n");
  startSim({"--profile", home.file("meter.ini")});
  // As editors save it: a byte order mark and a CR LF line end, then a second line.
  home.write("pw.txt", "\xEF\xBB\xBF" "11112222\r\nsomething else\n");
  struct Case {
    const char* how;
    std::vector<std::string> argv;
  };
  const std::string write = " -c 'RS232[1](5)' --trace write 21 0 0x09";
  const std::vector<Case> cases = {
      {"file", {METERCTL_PATH, "-c", "RS232[1](5)", "--password-file", home.file("pw.txt"), "--trace", "write", "21", "0", "0x09"}},
      {"stdin", {"/bin/sh", "-c", std::string("exec '") + METERCTL_PATH + "' --password-file -" + write + " < pw.txt"}},
      {"argument", {METERCTL_PATH, "-c", "RS232[1](5)", "--password", "11112222", "--trace", "write", "21", "0", "0x09"}},
  };
  for (const auto& c : cases) {
    const auto r = runProgram(c.argv, {{"GSM_SERVICE_HOME", home.path()}}, home.path());
    EXPECT_EQ(r.exitCode, 0) << c.how << ": " << r.err;
    // The default password is tried first and refused, then the given one: both masked.
    EXPECT_EQ(countLines(r.err, "> "), 4) << c.how << ": " << r.err;
    std::size_t masked = 0;
    for (std::size_t pos = 0; (pos = r.err.find(" 01 1F 00 00 ** ** ** ** ** ** ** ** ", pos)) != std::string::npos; ++pos)
      ++masked;
    EXPECT_EQ(masked, 2u) << c.how << ": " << r.err;
    EXPECT_EQ(r.err.find(kPasswordHex), std::string::npos) << c.how << ": " << r.err;
    EXPECT_EQ(r.err.find(kDefaultPasswordHex), std::string::npos) << c.how << ": " << r.err;
    // The write itself (address 9 at parameter 21) stays readable.
    EXPECT_NE(r.err.find(" 01 10 15 00 09 "), std::string::npos) << c.how << ": " << r.err;
    ctl({"-c", "RS232[9](5)", "--password", "11112222", "write", "21", "0", "0x01"});  // back to address 1
  }
}

TEST_F(SimFixture, PasswordArgumentIsBlankedInTheProcessList) {
  startSim({"--fault", "silent"});
  const ScopedProgramFolder folder(home.path());  // the spawned meterctl finds COM5 there
  BackgroundProcess ctlProcess({METERCTL_PATH, "-c", "RS232[1](5,9600,no,no,1,4000)", "--password", "Secret77", "write", "21",
                                "0", "09"},
                               home.file("ctl.out"));
  std::string cmdline;
  for (int i = 0; i < 20 && cmdline.find("--password") == std::string::npos; ++i) {
    ::usleep(100 * 1000);
    cmdline = readCmdline(ctlProcess.pid());
  }
  ::usleep(300 * 1000);  // well past reading the options; the meter keeps it waiting
  cmdline = readCmdline(ctlProcess.pid());
  ASSERT_NE(cmdline.find("--password"), std::string::npos) << "meterctl is not running";
  EXPECT_EQ(cmdline.find("Secret77"), std::string::npos);
  ctlProcess.stop();
}

TEST(Meterctl, UnusablePasswordFileEndsBeforeTheLineIsTouched) {
  TempDir home;
  std::filesystem::create_directory(home.file("dir"));
  home.write("empty.txt", "");
  const std::pair<std::string, std::string> table[] = {
      {home.file("missing.txt"), "Файл пароля не найден: " + home.file("missing.txt") + "\n"},
      {home.file("dir"), "Не удается прочитать файл пароля: " + home.file("dir") + "\n"},
      {home.file("empty.txt"), "Файл пароля пуст: " + home.file("empty.txt") + "\n"},
      {"-", "Пароль не получен со стандартного ввода\n"},  // standard input is /dev/null
  };
  for (const auto& [file, text] : table) {
    // The connection would fail to open: the password file must be refused before that.
    const auto r = runProgram({METERCTL_PATH, "-c", "RS232(77)", "--password-file", file, "type"},
                              {{"GSM_SERVICE_HOME", home.path()}}, home.path());
    EXPECT_EQ(r.exitCode, 1) << file;
    EXPECT_EQ(r.err, text) << file;
  }
}
