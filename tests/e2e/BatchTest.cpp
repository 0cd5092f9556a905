// gsm-service --batch: a macro run unattended against virtual meters on a pty.
#ifdef GSM_SERVICE_PATH
#include <gtest/gtest.h>

#include <map>

#include "Process.h"
#include "TempDir.h"

namespace {

struct BatchFixture : ::testing::Test {
  TempDir home;
  std::unique_ptr<BackgroundProcess> sim;

  void startSim(std::vector<std::string> extra) {
    std::vector<std::string> argv{METER_SIM_PATH, "--pty", "--com", "5", "--home", home.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim = std::make_unique<BackgroundProcess>(argv, home.file("sim.out"));
    ASSERT_TRUE(waitForPath(home.file("ports/COM5")));
  }
  RunResult batch(const std::string& macro, std::vector<std::string> extra = {}) {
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
  const auto r = batch("// three meters, addresses 5 to 7\r\nForConnection(RS232[%d](5);5;7)\r\nReadHash\r\nNextConnection\r\n",
                       {"/B"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchFixture, SilentMeterStopsTheMacroWithItsMessage) {
  startSim({"--fault", "silent"});
  const auto r = batch("SyncTime\r\nReadHash\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: Нет связи с электросчетчиком\n");
}

TEST_F(BatchFixture, ReadHashFailingStopsWithoutAMessage) {
  home.write("connection.cfg", "RS232[1](5,9600,no,no,1,100)\r\n");
  startSim({"--fault", "silent"});
  const auto r = batch("ReadHash\r\nSyncTime\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchFixture, PasswordFromTheCommandLineAndMissingMacro) {
  home.write("meter.ini", "[meter]\naddress=1\npassword=24681357\nfree_time_correction=0\n");
  startSim({"--profile", home.file("meter.ini")});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  EXPECT_EQ(batch("SyncTime\r\n", {"--password", "24681357"}).exitCode, 0);
  const auto refused = batch("SyncTime\r\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Ошибка: Несанкционированный доступ\n");
  const auto missing =
      runProgram({GSM_SERVICE_PATH, "--batch", home.file("none.qlm")}, {{"GSM_SERVICE_HOME", home.path()}}, home.path());
  EXPECT_EQ(missing.exitCode, 2);
}

TEST_F(BatchFixture, MacroErrorsAreShownAndEndTheRun) {
  const auto r = batch("Frobnicate\r\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Ошибка: Команда Frobnicate не найдена !\n");
}
#endif

#ifdef GSM_SERVICE_PATH
namespace {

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
  startSim({"--version", "3.71"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  // Recipients and profiles, texts, SMTP, server port, timers, NTP, UTC, security, radio mode.
  const std::vector<int> blocks = {0, 1, 2, 3, 128, 129, 131, 132, 133, 134, 136, 137, 138, 139, 152, 241};
  const auto before = readBlocks(home.path(), blocks);
  const auto r = batch("Read\r\nWrite\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto expected = before;
  // A profile with no direction gets its first direction bit (bit 24 of word 0, byte 3).
  for (int profile : {1, 3}) expected[profile].replace(9, 2, "01");
  const auto after = readBlocks(home.path(), blocks);
  for (int b : blocks) EXPECT_EQ(after.at(b), expected.at(b)) << "block " << b;
}

TEST_F(BatchFixture, TwoSlotMeterIsSentToTheModuleDialog) {
  startSim({"--version", "6.10"});
  home.write("connection.cfg", "RS232[1](5)\r\n");
  const auto r = batch("Read\r\nWrite\r\n");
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
      {"error:168:3", 1, "Ошибка: Тестовая передача: 00A8 (ОШИБКА) Установка адреса получателя (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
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
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), std::string(c.lastLine) + "\n");
    sim.reset();
  }
}
#endif
