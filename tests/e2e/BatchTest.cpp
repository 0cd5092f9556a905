// gsm-service --batch: a macro run unattended against virtual meters on a pty.
#ifdef GSM_SERVICE_PATH
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "Process.h"
#include "TempDir.h"

namespace {

// "Ошибка: text" as an unattended run writes it for the connection RS232[1](5).
std::string onMeter(const std::string& line) {
  const std::string head = "Ошибка: ";
  // Prefix test: only a line that starts with "Ошибка: " gets the connection tag put after that
  // head, so "Ошибка: Файл nowhere.mod не найден" becomes "Ошибка: [RS232[1](5)] Файл nowhere.mod
  // не найден". Any other line, the empty string included, comes back unchanged.
  return line.rfind(head, 0) == 0 ? head + "[RS232[1](5)] " + line.substr(head.size()) : line;
}

// Each test gets a fresh TempDir that serves as the program folder, the working directory and the
// place for macros, configs and dumps. sim owns the meter-sim process that the test started, if it
// started one.
struct BatchFixture : ::testing::Test {
  TempDir home;
  std::unique_ptr<BackgroundProcess> sim;

  // Caller options go after the fixed pty arguments. An ASSERT failing here returns only from this
  // helper, so the test body still runs on without a simulator.
  void startSim(std::vector<std::string> extra) {
    std::vector<std::string> argv{METER_SIM_PATH, "--pty", "--com", "5", "--home", home.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim = std::make_unique<BackgroundProcess>(argv, home.file("sim.out"));
    // The run must not start before meter-sim has linked its pty as ports/COM5, or the first open
    // of COM5 would find nothing.
    ASSERT_TRUE(waitForPath(home.file("ports/COM5")));
  }
  // The extra options go before the macro path, which is always the last argument. The offscreen
  // platform lets the program run with no display.
  RunResult batch(const std::string& macro, std::vector<std::string> extra = {}) {
    // job.qlm is rewritten on every call, so several batch calls in one test each run only their
    // own macro.
    home.write("job.qlm", macro);
    std::vector<std::string> argv{GSM_SERVICE_PATH, "--batch"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(home.file("job.qlm"));
    return runProgram(argv, {{"GSM_SERVICE_HOME", home.path()}, {"QT_QPA_PLATFORM", "offscreen"}}, home.path(), 60000);
  }
};

}  // namespace

TEST_F(BatchFixture, LoopsOverThreeMetersOnOneLine) {
  startSim({"--meters", "3", "--address", "5"});
  // The loop puts each number from 5 to 7 into RS232[%d](5), matching the three simulated
  // addresses that start at 5.
  const auto r = batch("// three meters, addresses 5 to 7\r\nForConnection(RS232[%d](5);5;7)\r\nReadHash\r\nNextConnection\r\n",
                       {"/B"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchFixture, AnErrorInALoopNamesTheMeterItHappenedOn) {
  startSim({"--address", "1"});
  // Only address 1 answers, so the pass for 1 succeeds and the pass for 2 fails. The error names
  // the alias with %d filled in ("Щит 2"), and the 200 in the last place keeps the failed wait
  // short.
  const auto r = batch("ForConnection(Щит %d=RS232[%d](5,9600,no,no,1,200);1;2)\r\nSyncTime\r\nNextConnection\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [Щит 2] Нет связи с электросчетчиком\n");
}

TEST_F(BatchFixture, SilentMeterStopsTheMacroWithItsMessage) {
  startSim({"--fault", "silent"});
  // With no connection.cfg the run uses Opto(1), as the message shows. SyncTime fails first, so
  // ReadHash never runs and there is exactly one error line.
  const auto r = batch("SyncTime\r\nReadHash\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [Opto(1)] Нет связи с электросчетчиком\n");  // names the connection
}

TEST_F(BatchFixture, ReadHashFailingStopsWithoutAMessage) {
  home.write("connection.cfg", "RS232[1](5,9600,no,no,1,100)\r\n");
  startSim({"--fault", "silent"});
  const auto r = batch("ReadHash\r\nSyncTime\r\n");
  EXPECT_EQ(r.exitCode, 1);
  // ReadHash fails with status 1 yet writes nothing to standard error; SyncTime after it must not
  // run either.
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchFixture, PasswordFromTheCommandLineAndMissingMacro) {
  home.write("meter.ini", "[meter]\naddress=1\npassword=24681357\nfree_time_correction=0\n");
  startSim({"--profile", home.file("meter.ini")});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  // The right password on the command line is accepted. The same macro without it is refused at
  // the meter on the next run.
  EXPECT_EQ(batch("SyncTime\r\n", {"--password", "24681357"}).exitCode, 0);
  const auto refused = batch("SyncTime\r\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Ошибка: [RS232[1](5)] Несанкционированный доступ\n");
  // A macro file that does not exist is a start-up error with status 2, unlike the status 1 of a
  // run that fails at the meter.
  const auto missing =
      runProgram({GSM_SERVICE_PATH, "--batch", home.file("none.qlm")}, {{"GSM_SERVICE_HOME", home.path()}}, home.path());
  EXPECT_EQ(missing.exitCode, 2);
}

TEST_F(BatchFixture, TraceFileHoldsEveryFrameAndNoPassword) {
  home.write("meter.ini", "[meter]\naddress=1\npassword=24681357\nfree_time_correction=0\n");
  startSim({"--profile", home.file("meter.ini")});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  home.write("trace.txt", "an older trace\r\n");
  // The new password of the macro and the current one of the command line.
  const auto r = batch("NewParol(58203146)\r\nReadHash\r\n", {"--password", "24681357", "--trace", home.file("trace.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(home.file("trace.txt"), std::ios::binary);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every line a frame with its decoded part, in cp1251 with CR LF.
  std::istringstream lines(trace);
  int sent = 0, received = 0;
  // getline splits on LF only, so every line of a CR LF file still ends in '\r'.
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.back(), '\r') << line;
    // A length above 24 keeps the index 21 and the substring at 23 within the line. An ASSERT here
    // ends the whole test at the first short line.
    ASSERT_GT(line.size(), 24u);
    // Column 21 carries the direction: '>' for a frame sent and '<' for one received.
    sent += line[21] == '>';
    received += line[21] == '<';
    EXPECT_EQ(line.substr(23, 8), "N \xE0\xE4\xF0=1 ") << line;  // "адр" in cp1251
    EXPECT_NE(line.find(" | 01 "), std::string::npos) << line;
  }
  EXPECT_GT(sent, 3);
  // Every frame sent must have had an answer logged.
  EXPECT_EQ(sent, received);
  // The default password is refused first, then the given one is taken: both masked.
  EXPECT_NE(trace.find(" 01 1F 00 00 ** ** ** ** ** ** ** ** "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" 01 10 25 00 ** ** ** ** ** ** ** ** "), std::string::npos) << trace;
  // Neither password may appear in the trace in either of the forms searched.
  for (const char* secret : {"32 34 36 38", "24681357", "35 38 32 30", "58203146"})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
  EXPECT_EQ(trace.find("an older trace"), std::string::npos);
}

TEST_F(BatchFixture, TraceFileThatCannotBeWrittenStopsBeforeAnythingIsSent) {
  startSim({"--address", "1"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  // The trace folder does not exist, so the run must stop before the macro's SetNetAdr(9) reaches
  // the meter.
  const auto r = batch("SetNetAdr(9)\r\n", {"--trace", home.file("missing/trace.txt")});
  EXPECT_EQ(r.exitCode, 1);
  // This message is prefixed with the program name, not "Ошибка:", and carries no connection tag.
  EXPECT_EQ(r.err, "gsm-service: Не удается записать файл " + home.file("missing/trace.txt") + ": папка не найдена\n");
  // The meter still answers at its old address: nothing reached it.
  EXPECT_EQ(batch("ReadHash\r\n").exitCode, 0);
}

TEST_F(BatchFixture, CommandsThatNeedAPersonOrDoNothingStopTheRun) {
  // Each would have hung on its dialog or reported a success it did not earn.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"AddConnection", "Ошибка: [A] Команда AddConnection требует участия пользователя и не выполняется без окна\n"},
      {"EditConnection", "Ошибка: [A] Команда EditConnection требует участия пользователя и не выполняется без окна\n"},
      {"NewParol", "Ошибка: [A] Команда NewParol требует участия пользователя и не выполняется без окна\n"},
      {"ConfigModem", "Ошибка: [A] Команда ConfigModem требует участия пользователя и не выполняется без окна\n"},
      {"SetExtMod", "Ошибка: [A] Команда SetExtMod без файла конфигурации требует участия пользователя: укажите "
                    "файл, например SetExtMod(site.mod)\n"},
  };
  // The error text names A, so A is the connection these runs use.
  home.write("connection.cfg", "A=RS232(1)\r\nB=RS232(2)\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // ReadHash after the command would add its own output if the command let the run go on. The
    // exact match on standard error shows the run stopped at the command.
    const auto r = batch(std::string(c.line) + "\r\nReadHash\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.error);
  }
  // DeleteConnection is run apart from the table because the check that follows is on the
  // connection file itself.
  const auto r = batch("DeleteConnection\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [A] Команда DeleteConnection требует участия пользователя и не выполняется без окна\n");
  // The refused DeleteConnection must leave both connections in the file byte for byte.
  EXPECT_EQ(home.read("connection.cfg"), "A=RS232(1)\r\nB=RS232(2)\r\n");
}

TEST_F(BatchFixture, EveryCommandEndsAndSaysWhetherItDidItsWork) {
  // Every command a macro may name, unattended against a meter: none waits for a person,
  // and none ends with 0 unless it did what it names.
  startSim({});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  const struct {
    const char* macro;
    int exit;
    // Only a prefix of standard error is compared, because some messages go on with text the table
    // leaves out.
    const char* err;  // the start of standard error
  } cases[] = {
      {"Read", 0, ""},
      {"Read\r\nWrite", 0, ""},
      {"SyncTime", 0, ""},
      {"SetNetAdr(1)", 0, ""},
      {"SetBaudRate(9600)", 0, ""},
      {"SetStamp", 0, ""},
      {"ReadHash", 0, ""},
      {"SelectPage(GSM-модем)", 0, ""},
      {"Pause(1)", 0, ""},
      {"Repeat(1)", 0, ""},
      {"ForConnection(RS232[%d](5);1;1)\r\nReadHash\r\nNextConnection", 0, ""},
      {"NewParol(58203146)", 0, ""},
      {"SelectPage(Нет такой)", 1, "Ошибка: Закладка: 'Нет такой' не найдена"},
      {"NextConnection", 1, "Ошибка: Команда: 'NextConnection' ошибка в логике макроса"},
      {"RepeatLastMacro", 1, "Ошибка: Макрокоманда уже выполняется"},
      {"Auto", 1, "Ошибка: Команда Auto сейчас недоступна"},
      {"AddConnection", 1, "Ошибка: Команда AddConnection требует участия пользователя"},
      {"EditConnection", 1, "Ошибка: Команда EditConnection требует участия пользователя"},
      {"DeleteConnection", 1, "Ошибка: Команда DeleteConnection "},  // the only line: also unavailable
      {"NewParol", 1, "Ошибка: Команда NewParol требует участия пользователя"},
      {"ClearEx", 1, "Ошибка: Команда ClearEx не поддерживается этой страницей"},
      {"SaveToFile(x.txt)", 1, "Ошибка: Команда SaveToFile не поддерживается этой страницей"},
      {"SaveToXLS(x.xls)", 1, "Ошибка: Команда SaveToXLS не поддерживается этой страницей"},
      {"LoadFromFile(x.txt)", 1, "Ошибка: Команда LoadFromFile не поддерживается этой страницей"},
      {"PrintChart", 1, "Ошибка: Команда PrintChart не поддерживается этой страницей"},
      {"PrintTable", 1, "Ошибка: Команда PrintTable не поддерживается этой страницей"},
      {"SelectTab(x)", 1, "Ошибка: Команда SelectTab не поддерживается этой страницей"},
      {"SetTransit(1)", 1, "Ошибка: Команда SetTransit не поддерживается этой страницей"},
      {"SetupTransit", 1, "Ошибка: Команда SetupTransit не поддерживается этой страницей"},
      {"ConfigModem", 1, "Ошибка: Команда ConfigModem требует участия пользователя"},
      {"SetExtMod", 1, "Ошибка: Команда SetExtMod без файла конфигурации требует участия пользователя"},
      {"SetExtMod(nowhere.mod)", 1, "Ошибка: Файл nowhere.mod не найден"},
  };
  // Each case runs as its own batch against the same simulator and connection file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.macro);
    const auto r = batch(std::string(c.macro) + "\r\n");
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    // Every error line names the connection it happened on.
    const std::string expected = std::string(c.err).empty() ? std::string() : onMeter(c.err);
    // rfind(expected, 0) == 0 is a prefix test. It always holds for an empty prefix, which is why
    // successful runs are checked separately below.
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    if (c.exit == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // Names the program knows but does not carry out; each must fail with the exact message that
  // names the command.
  for (const char* name : {"SetTime", "ClearComercArh", "ConfigLED", "ResursBattery", "SetResursBattery",
                           "ControlLoad", "MagnitTime", "DlmsConfig", "LCDLight", "SetRoute", "SetGSM1",
                           "ControlLoadOn", "ControlLoadOff"}) {
    SCOPED_TRACE(name);
    const auto r = batch(std::string(name) + "\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Ошибка: [RS232[1](5)] Команда " + std::string(name) + " не поддерживается этой программой\n");
  }
}

TEST_F(BatchFixture, OnlyMacroFilesRun) {
  // The file's contents would be a valid macro, but its name lacks the .qlm ending, so the run is
  // refused before anything is read from it.
  home.write("connection.cfg", "SyncTime\r\n");
  const auto r = runProgram({GSM_SERVICE_PATH, "--batch", "connection.cfg"}, {{"GSM_SERVICE_HOME", home.path()}},
                            home.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "gsm-service: connection.cfg не является файлом макрокоманд (.qlm)\n");
  // A zero --test-timeout is refused at start-up with status 2, and the message names the option.
  const auto bad = batch("ReadHash\r\n", {"--test-timeout", "0"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--test-timeout"), std::string::npos) << bad.err;
}

TEST_F(BatchFixture, ALoopRangeOver255IsAnErrorWithTheLoopDialogSettingOn) {
  // With forconnection_request=1 in the settings, a loop end of 300, above 255, is an argument
  // error, not a run of 300 passes.
  home.write("zpr417.cfg", "[common]\r\nforconnection_request=1\r\n");
  const auto r = batch("ForConnection(RS232[%d](5);1;300)\r\nReadHash\r\nNextConnection\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [Opto(1)] Ошибка в аргументе команды 'ForConnection': RS232[%d](5);1;300\n");
}

TEST_F(BatchFixture, PasswordFromAFileAndNeverInTheProcessList) {
  home.write("meter.ini", "[meter]\naddress=1\npassword=24681357\nfree_time_correction=0\n");
  startSim({"--profile", home.file("meter.ini")});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  // The password file is saved with a byte order mark and a CR LF ending; both must be stripped
  // for the password to match.
  home.write("secret.txt", "\xEF\xBB\xBF" "24681357\r\n");
  const auto r = batch("SyncTime\r\n", {"--password-file", home.file("secret.txt")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The older form still works, but its value is wiped from the arguments at once.
  home.write("slow.qlm", "Pause(3)\r\n");
  // Pause(3) keeps this process alive long enough for its arguments to be read from /proc.
  BackgroundProcess run({GSM_SERVICE_PATH, "--batch", "--password", "24681357", home.file("slow.qlm")},
                        home.file("run.out"));
  std::string cmdline;
  // Polls at most 40 times at 50 ms, about 2 s, until the command line shows the macro path,
  // meaning the process has started.
  for (int i = 0; i < 40 && cmdline.find("slow.qlm") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in("/proc/" + std::to_string(run.pid()) + "/cmdline", std::ios::binary);
    cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A further 500 ms gives the program time to clear the password from its arguments before the
  // final read.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ifstream in("/proc/" + std::to_string(run.pid()) + "/cmdline", std::ios::binary);
  cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Finding the macro path shows the process is still running, so a missing password means it was
  // cleared, not that the process was gone.
  EXPECT_NE(cmdline.find("slow.qlm"), std::string::npos);
  EXPECT_EQ(cmdline.find("24681357"), std::string::npos);
}

TEST_F(BatchFixture, MacroErrorsAreShownAndEndTheRun) {
  const auto r = batch("Frobnicate\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [Opto(1)] Команда Frobnicate не найдена !\n");
}
#endif

#ifdef GSM_SERVICE_PATH
namespace {

// Runs meterctl once per block number, reading parameter 69 at that block, and keeps each stdout
// under its block number.
std::map<int, std::string> readBlocks(const std::string& home, const std::vector<int>& blocks) {
  std::map<int, std::string> out;
  for (int b : blocks)
    out[b] = runProgram({METERCTL_PATH, "-c", "RS232[1](5)", "read", "69", std::to_string(b)},
                        {{"GSM_SERVICE_HOME", home}}, home)
                 .out;
  return out;
}

}  // namespace

TEST_F(BatchFixture, ReadThenWriteGivesTheModuleBackItsOwnSettings) {
  // 3.71 is the meter version this test gives the simulator.
  startSim({"--version", "3.71"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  // Recipients and profiles, texts, SMTP, server port, timers, NTP, UTC, security, radio mode.
  const std::vector<int> blocks = {0, 1, 2, 3, 128, 129, 131, 132, 133, 134, 136, 137, 138, 139, 152, 241};
  // Snapshot of the module blocks as they were before the macro read and wrote them back.
  const auto before = readBlocks(home.path(), blocks);
  const auto r = batch("Read\r\nWrite\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto expected = before;
  // A profile with no direction gets its first direction bit (bit 24 of word 0, byte 3).
  for (int profile : {1, 3}) expected[profile].replace(9, 2, "01");
  const auto after = readBlocks(home.path(), blocks);
  // Every other block must come back unchanged; at() throws if a block is missing from either map.
  for (int b : blocks) EXPECT_EQ(after.at(b), expected.at(b)) << "block " << b;
}

namespace {

// What meter-sim held when it ended: "<serial> <device> <param>/<sub>" -> hex.
std::map<std::string, std::string> storedCells(const std::string& dump) {
  // Keys are "<serial> <device> <param>/<sub>". For example "1020304050 meter 69/133 <hex>" is
  // stored under "1020304050 meter 69/133".
  std::map<std::string, std::string> cells;
  std::istringstream in(dump);
  std::string serial, device, cell, hex;
  // Reads four tokens per record until the stream runs out. If a record is cut short, the loop
  // still stores it with the values read before.
  while (in >> serial) {
    // A "#" token starts a comment: the rest of its line is read into hex and discarded.
    if (serial == "#") {
      std::getline(in, hex);
      continue;
    }
    in >> device >> cell >> hex;
    cells[serial + " " + device + " " + cell] = hex;
  }
  return cells;
}

const char* const kSiteFile =
    "[LAN]\r\nmac=02:00:5E:10:20:30\r\nip=10.20.30.40\r\nmask=255.255.255.0\r\ngate=10.20.30.1\r\n"
    "[LINK]\r\nport1=502\r\nport2=0\r\nport3=0\r\nport4=10001\r\nrtr1=1\r\nrtr2=0\r\nrtr3=0\r\nrtr4=1\r\n"
    "[TIMEOUT]\r\ntoo=120\r\ntpm=3600\r\n";

// The Ethernet block the site file stands for: MAC, IP, mask, gateway, four ports, routes.
const char* const kSiteBlock = "02005E102030" "0A141E28" "FFFFFF00" "0A141E01" "F601" "0000" "0000" "1127" "09";

}  // namespace

TEST_F(BatchFixture, OneFileProvisionsTheEthernetModulesOfAFleet) {
  // Every one of the three meters has a slot-1 module with code=3. --dump-on-exit makes the
  // simulator write what it holds into held.txt when it ends.
  startSim({"--meters", "3", "--slot1", "code=3", "--dump-on-exit", home.file("held.txt")});
  home.write("site.mod", kSiteFile);
  const auto r = batch("ForConnection(RS232[%d](5);1;3)\r\nSetExtMod(site.mod)\r\nNextConnection\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Stopping the simulator first makes it write held.txt before the file is read.
  sim->stop();
  const auto cells = storedCells(home.read("held.txt"));
  for (const char* serial : {"1020304050", "1020304051", "1020304052"}) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(cells.at(std::string(serial) + " meter 69/111"), kSiteBlock);
    // Words 1 and 2 of the timeouts; the others as the module had them.
    EXPECT_EQ(cells.at(std::string(serial) + " meter 69/137"), "00007800100E00000000000000000000");
  }
}

TEST_F(BatchFixture, ABadAddressInTheFileStopsAtTheFirstMeterWithNothingWritten) {
  startSim({"--meters", "3", "--slot1", "code=3", "--dump-on-exit", home.file("held.txt")});
  std::string file = kSiteFile;
  file.replace(file.find("10.20.30.40"), 11, "10.20.300.40");
  home.write("site.mod", file);
  const auto r = batch("ForConnection(RS232[%d](5);1;3)\r\nSetExtMod(site.mod)\r\nNextConnection\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: [RS232[1](5)] Неверный IP-адрес\n");
  sim->stop();
  const auto cells = storedCells(home.read("held.txt"));
  for (const char* serial : {"1020304050", "1020304051", "1020304052"}) {
    SCOPED_TRACE(serial);
    // All three blocks, the first meter's included, stay all zeros: the file is refused before any
    // write.
    EXPECT_EQ(cells.at(std::string(serial) + " meter 69/111"), std::string(54, '0'));
  }
}

// ---- GSM settings backups ----

namespace {

// A module text block of 81 bytes holding an ASCII text.
std::string textBlock(const std::string& ascii) {
  // Produces 162 uppercase hex digits. The text is padded with zero bytes, or cut at 81 bytes if
  // it is longer.
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < 81; ++i) {
    const auto b = static_cast<unsigned char>(i < ascii.size() ? ascii[i] : 0);
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace

TEST_F(BatchFixture, ABackupLoopKeepsOneFilePerMeter) {
  // Three meters on one line, each module with its own access point.
  home.write("apns.blocks", "1020304050 meter 69/133 " + textBlock("apn.one") + "\n1020304051 meter 69/133 " +
                                textBlock("apn.two") + "\n1020304052 meter 69/133 " + textBlock("apn.three") + "\n");
  // --load-blocks gives each simulated meter its own APN block (69/133) from apns.blocks before
  // the run.
  startSim({"--meters", "3", "--version", "3.71", "--load-blocks", home.file("apns.blocks")});
  // %d in the SaveGsm file name takes the loop number, so each meter's Read is saved to backup_1,
  // backup_2 and backup_3.
  const auto r = batch("ForConnection(RS232[%d](5);1;3)\r\nRead\r\nSaveGsm(backup_%d.gsm)\r\nNextConnection\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const struct {
    const char* file;
    const char* serial;
    const char* apn;
  } files[] = {{"backup_1.gsm", "1020304050", "apn.one"},
               {"backup_2.gsm", "1020304051", "apn.two"},
               {"backup_3.gsm", "1020304052", "apn.three"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string text = home.read(f.file);
    // Each backup must hold its own meter's serial and APN, quoted and ending in CR LF.
    EXPECT_NE(text.find(std::string("serial=\"") + f.serial + "\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("apn=\"") + f.apn + "\"\r\n"), std::string::npos) << text;
  }
}

TEST_F(BatchFixture, LoadGsmThenWriteRestoresABackup) {
  startSim({"--version", "3.71", "--dump-on-exit", home.file("held.txt")});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  const auto saved = batch("Read\r\nSaveGsm(site.gsm)\r\n");
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  // The engineer edits the backup in another editor before restoring it.
  std::string file = home.read("site.gsm");
  // 14 is the length of apn="internet". The replacement drops the quotes, so LoadGsm must also
  // take an unquoted value.
  file.replace(file.find("apn=\"internet\""), 14, "apn=m2m.restored");
  file.replace(file.find("retry=300"), 9, "retry=600");
  home.write("site.gsm", file);
  const auto r = batch("LoadGsm(site.gsm)\r\nWrite\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  sim->stop();
  const auto cells = storedCells(home.read("held.txt"));
  EXPECT_EQ(cells.at("1020304050 meter 69/133"), textBlock("m2m.restored"));
  // 600 is 0x0258, which in little-endian order reads "5802" in the first two bytes of 69/137.
  EXPECT_EQ(cells.at("1020304050 meter 69/137").substr(0, 4), "5802");  // 600 s
}

TEST_F(BatchFixture, SaveGsmWithNothingToSaveStopsTheRun) {
  startSim({"--version", "3.71"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  const struct {
    const char* macro;
    const char* error;
  } cases[] = {
      {"SaveGsm(x.gsm)\r\nReadHash\r\n",
       "Ошибка: [RS232[1](5)] Настройки GSM-модема этого счетчика не прочитаны: выполните Read перед SaveGsm\n"},
      {"Read\r\nSaveGsm\r\nReadHash\r\n",
       "Ошибка: [RS232[1](5)] Команда SaveGsm требует имя файла, например SaveGsm(backup_%d.gsm)\n"},
      {"LoadGsm(x.gsm)\r\nWrite\r\n", "Ошибка: [RS232[1](5)] Файл настроек x.gsm не найден\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.macro);
    // Each macro has a step after SaveGsm or LoadGsm. The exact match on standard error shows the
    // run stopped at the failing command.
    const auto r = batch(c.macro);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.error);
    // No case may leave an x.gsm behind, not even the ones that name it.
    EXPECT_FALSE(std::ifstream(home.file("x.gsm")).good());
  }
}

TEST_F(BatchFixture, TwoSlotMeterIsSentToTheModuleDialog) {
  startSim({"--version", "6.10"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  const auto r = batch("Read\r\nWrite\r\n");
  // On version 6.10 both Read and Write print this warning, hence two identical lines. The exit
  // status is not checked.
  EXPECT_EQ(r.err, std::string("Предупреждение: Настройка GSM-модема производится через меню \"Сервис\" - "
                               "\"Конфигурация модуля расширения...\" !\n") +
                       "Предупреждение: Настройка GSM-модема производится через меню \"Сервис\" - "
                       "\"Конфигурация модуля расширения...\" !\n");
}
#endif

#ifdef GSM_SERVICE_PATH
// Special with nobody at the screen: the test transmission of the selected profile is
// watched on standard error until the module reports how it ended.
TEST_F(BatchFixture, SpecialWatchesTheTestTransmissionUntilTheModuleReportsItsEnd) {
  struct Case {
    const char* result;
    int exitCode;
    const char* lastLine;
  };
  const Case cases[] = {
      {"success", 0, "Тест: 0080 Успешно выполнено"},
      {"error:168:3", 1, "Ошибка: [RS232[1](5)] Тестовая передача: 00A8 (ОШИБКА) Установка адреса получателя (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // step_ms=500 sets how long the simulated module takes per step of its test transmission.
    home.write("sim.ini", "[slot1]\nstep_ms=500\n");
    startSim({"--version", "3.71", "--profile", home.file("sim.ini"), "--gsm-test-result", c.result});
    home.write("connection.cfg", "RS232[1](5)\r\n");
    home.write("job.qlm", "Special\r\n");
    const auto r = runProgram({GSM_SERVICE_PATH, "--batch", home.file("job.qlm")},
                              {{"GSM_SERVICE_HOME", home.path()}, {"QT_QPA_PLATFORM", "offscreen"}}, home.path(), 30000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err.rfind("Состояние: 0001 Ожидание выполнения тестовой посылки\n"
                          "Тест: 0001 Ожидание выполнения тестовой посылки\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("Состояние: 0028 Установка адреса получателя\n"), std::string::npos) << r.err;
    // rfind('\n', size() - 2) skips the trailing newline and finds the one before it. From there,
    // +1 gives the start of the last line.
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), std::string(c.lastLine) + "\n");
    // Destroys this case's simulator before the next case starts another on COM5.
    sim.reset();
  }
  // A module that takes its time: the run ends at the limit the command line gives.
  home.write("sim.ini", "[slot1]\nstep_ms=20000\n");
  startSim({"--version", "3.71", "--profile", home.file("sim.ini")});
  const auto start = std::chrono::steady_clock::now();
  const auto r = runProgram({GSM_SERVICE_PATH, "--batch", "--test-timeout", "2", home.file("job.qlm")},
                            {{"GSM_SERVICE_HOME", home.path()}, {"QT_QPA_PLATFORM", "offscreen"}}, home.path(), 30000);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Ошибка: [RS232[1](5)] Тестовая передача не завершилась за 2 с\n"), std::string::npos) << r.err;
  // The 10 s bound shows the run ended at about the 2 s limit, not at the module's pace or
  // runProgram's 30000.
  EXPECT_LT(seconds, 10.0);
}
#endif
