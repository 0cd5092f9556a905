// The device layer in this process, meter-sim in another, a real pty between them:
// the password flow as the user lives it, and a module reached through the channel.
#include <gtest/gtest.h>

#include "Description.h"
#include "Device.h"
#include "Process.h"
#include "ScriptedUi.h"
#include "TempDir.h"

namespace {

struct DeviceOverPty : ::testing::Test {
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  TDevice dev;
  std::unique_ptr<BackgroundProcess> sim;

  void start(const std::string& profile) {
    home.write("meter.ini", profile);
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "6", "--home", home.path(), "--profile", home.file("meter.ini")},
        home.file("sim.out"));
    ASSERT_TRUE(waitForPath(home.file("ports/COM6")));
  }
};

}  // namespace

TEST_F(DeviceOverPty, WrongPasswordThenRightOne) {
  start("[meter]\naddress=1\npassword=24681357\n");
  dev.Connect("RS232[1,1](6)");
  ui.passwords = {std::string("1111"), std::string("24681357")};
  dev.Authorize(5);
  EXPECT_EQ(ui.passwordPrompts.size(), 2u);
  TAccessGuard access(dev);
  const std::uint8_t address = 12;
  dev.WriteParam(21, 0, 0, 1, &address);
  access.Close();
  // The meter now answers at its new address, and the access has ended.
  dev.Disconnect();
  dev.Connect("RS232[12](6)");
  dev.ReadParam(21);
  EXPECT_EQ(dev.AnswerData[0], 12);
  try {
    dev.WriteParam(21, 0, 0, 1, &address);
    FAIL() << "write accepted without access";
  } catch (const TDeviceException& e) {
    EXPECT_EQ(e.Code, 4);
  }
  const auto s = dev.GetStatistics();
  EXPECT_EQ(s.transactions, s.successful);
}

TEST_F(DeviceOverPty, ModuleBehindTheChannelAnswersInControllerMode) {
  start("[meter]\naddress=1\nversion=3.65\n[slot1]\ncode=2\nfirmware=1.07\n");
  dev.Connect("RS232[1](6)");
  EXPECT_EQ(dev.OpenModuleChannel(2, 1), 2);
  dev.Connection->ControllerMode = true;
  EXPECT_EQ(dev.ReadSoftwareVersion(), 107);
  dev.Connection->ControllerMode = false;
  dev.CloseModuleChannel();
  EXPECT_EQ(dev.ReadSoftwareVersion(), 365);
  EXPECT_EQ(dev.OpenModuleChannel(3, 1), -1);
}
