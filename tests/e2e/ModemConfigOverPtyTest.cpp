// The modem configuration through a real serial port: meter-sim's AT modem on a pty, the
// shipped modems.cfg, and a modem whose serial speed is fixed at another speed than the
// one chosen in the dialog.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModemConfigRun.h"
#include "Process.h"
#include "ScriptedUi.h"
#include "TempDir.h"

namespace {

// Each test gets a fresh temporary home, a program folder scoped to that home, and a scripted
// dialog whose shown messages the tests read back; sim holds the meter-sim process for the whole
// test.
struct ModemConfigOverPty : ::testing::Test {
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  std::unique_ptr<BackgroundProcess> sim;

  void start(std::vector<std::string> options) {
    std::vector<std::string> argv{METER_SIM_PATH, "--modem", "--com", "8", "--home", home.path()};
    argv.insert(argv.end(), options.begin(), options.end());
    sim = std::make_unique<BackgroundProcess>(argv, home.file("sim.out"));
    // The configuration opens COM8 by name, so the test waits until meter-sim has created
    // ports/COM8 in the home before it goes on.
    ASSERT_TRUE(waitForPath(home.file("ports/COM8")));
  }
  TModemConfigRequest request(const std::string& typeName) {
    TModemConfigRequest r;
    for (auto& t : LoadModemTypes(MODEMS_CFG_PATH))
      if (t.name == typeName) r.type = t;
    EXPECT_TRUE(r.type) << typeName;
    r.portText = "COM8";
    r.side = TModemSide::Meter;
    r.speedText = "19200";
    r.rings = 2;
    return r;
  }
  std::vector<std::string> commands() const {
    // Every AT command the simulated modem received is logged with an "at " prefix, in order of
    // arrival.
    return linesStartingWith(home.file("sim.out"), "at ");
  }
};

}  // namespace

TEST_F(ModemConfigOverPty, ModemFixedAt115200IsTakenBackToAutoSpeedFirst) {
  start({"--modem-speed", "115200"});
  TModemConfigRun run(request("GSM-модем, скорость 115200"));
  EXPECT_TRUE(ConfigureModem(run));
  // AT+IPR=0 comes first and AT+IPR=19200 near the end. ATS0=2 carries the request's 2 rings, and
  // AT&W stores the profile last.
  EXPECT_EQ(commands(), (std::vector<std::string>{"at AT+IPR=0", "at AT&F", "at AT", "at AT", "at AT",
                                                  "at ATE1V1Q0&C1&D0", "at AT+CMEE=1", "at AT+CPIN?",
                                                  "at AT+CLCK=\"SC\",2", "at AT+IPR=19200", "at ATS0=2",
                                                  "at AT&W"}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, ModemReport(TModemSide::Meter, 19200));
}

TEST_F(ModemConfigOverPty, AtAnotherSpeedTheModemHearsOnlyNoise) {
  start({"--modem-speed", "115200"});
  TModemConfigRun run(request("GSM-модем (3GPP TS 27.007)"));
  EXPECT_FALSE(ConfigureModem(run));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Нет связи с модемом");
  // This modem type talks only at 19200. The modem is fixed at 115200, so it logs no command, only
  // the noise line checked next.
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(linesStartingWith(home.file("sim.out"), "noise at 19200 baud").empty());
}
