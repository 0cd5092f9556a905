// gsm-service --batch: a macro run unattended against virtual meters on a pty.
#ifdef GSM_SERVICE_PATH
#include <gtest/gtest.h>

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
