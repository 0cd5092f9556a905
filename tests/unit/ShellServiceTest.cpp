// The meter service commands against the virtual meter, and the main window's list of
// connections with its file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ConnectionList.h"
#include "CommandLine.h"
#include "ConnectionStore.h"
#include "Device.h"
#include "LoopbackPort.h"
#include "ScriptedUi.h"
#include "ServiceCommands.h"
#include "TempDir.h"
#include "VirtualLine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the service commands against a virtual meter on a virtual line, through a TDevice whose
// port is a loopback onto that line.
struct ServiceFixture : ::testing::Test {
  ScriptedUi ui;
  sim::TVirtualLine line;
  TDevice dev;
  std::vector<Bytes> bodies;  // request bodies sent: function, parameter, sub-index, data

  // Adds one meter from config, opens the loopback port and addresses the device as the meter is
  // configured. The observer keeps each sent frame without its first byte and its last two, so
  // each body starts with the function byte.
  sim::TVirtualMeter& start(sim::TMeterConfig config = {}) {
    auto& meter = line.addMeter(config);
    dev.Connection->Port = std::make_unique<sim::TLoopbackPort>(line);
    dev.Connection->Port->Open();
    dev.Connection->NetAddress = config.address;
    dev.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent) bodies.emplace_back(b + 1, b + n - 2);
    });
    return meter;
  }
  // Function 0x10 marks a write, and the tests count and compare only these bodies.
  std::vector<Bytes> writes() const {
    std::vector<Bytes> w;
    for (const auto& b : bodies)
      if (b[0] == 0x10) w.push_back(b);
    return w;
  }
};

// Fields 5, 4, 3 and 2 become the seconds, minutes, hours and day of the written record. tm_mon 0
// is written as 1 and tm_year 126 as 26.
std::tm fixedTime() {
  std::tm t{};
  t.tm_sec = 5;
  t.tm_min = 4;
  t.tm_hour = 3;
  t.tm_mday = 2;
  t.tm_mon = 0;
  t.tm_year = 126;
  return t;
}

}  // namespace

// Expects one write of parameter 32, sub-index 0, with the seconds, minutes, hours, day, month and
// year derived from fixedTime.
TEST_F(ServiceFixture, SyncTimeWritesOnceWhenTheMeterTakesTheCorrection) {
  start();
  SyncTime(dev, fixedTime);
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0], (Bytes{0x10, 32, 0, 5, 4, 3, 2, 1, 26}));
}

// The meter allows no free time correction, so two writes are expected: sub-index 0 first, then
// sub-index 2 once the scripted UI supplies the password.
TEST_F(ServiceFixture, SyncTimeAsksForThePasswordWhenTheMeterWantsIt) {
  sim::TMeterConfig config;
  config.access.freeTimeCorrection = false;
  config.access.password = "11112222";
  start(config);
  ui.passwords = {std::string("11112222")};
  SyncTime(dev, fixedTime);
  const auto w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0][2], 0);
  EXPECT_EQ(w[1][2], 2);
  EXPECT_EQ(bodies.back()[0], 0x20);  // the access obtained is ended
}

TEST_F(ServiceFixture, SetNetAdrTakesTheArgumentModulo256OrTheLoopPosition) {
  auto& meter = start();
  // 300 modulo 256 is 44. That value is written to parameter 21, and the meter takes it as its
  // address.
  SetNetAdr(dev, "300", -1);
  EXPECT_EQ(writes().back(), (Bytes{0x10, 21, 0, 44}));
  EXPECT_EQ(meter.address(), 44);
  // The meter now answers at 44, so the connection must follow it.
  dev.Connection->NetAddress = 44;
  // An empty argument takes the loop position plus one, so position 2 writes address 3.
  SetNetAdr(dev, "", 2);
  EXPECT_EQ(writes().back(), (Bytes{0x10, 21, 0, 3}));
  const auto sent = bodies.size();
  // Throws when there is no argument and no loop position, and also for position 255, which would
  // give 256.
  EXPECT_THROW(SetNetAdr(dev, "", -1), std::runtime_error);
  EXPECT_THROW(SetNetAdr(dev, "", 255), std::runtime_error);
  // Never address 0 by accident: an RS485 meter there answers everyone on the line.
  for (const char* bad : {"x1", "1 2", "256", "-1"}) {
    SCOPED_TRACE(bad);
    try {
      SetNetAdr(dev, bad, -1);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Ошибка в аргументе команды 'SetNetAdr': ") + bad);
    }
  }
  EXPECT_EQ(bodies.size(), sent);  // nothing written
}

// A 3.51 meter keeps the baud rate in three records: 23/0, 23/2 and 23/3. Each write replaces only
// the first two bytes and keeps the other four.
TEST_F(ServiceFixture, SetBaudRateOnVersion351WritesThreeRecordsKeepingTheirOwnBytes) {
  sim::TMeterConfig config;
  config.version = "3.51";
  auto& meter = start(config);
  meter.core().store().set(23, 0, {0x80, 0x25, 1, 2, 3, 4});
  meter.core().store().set(23, 2, {0x80, 0x25, 5, 6, 7, 8});
  meter.core().store().set(23, 3, {0x80, 0x25, 9, 10, 11, 12});
  SetBaudRate(dev, "19200");
  const auto w = writes();
  ASSERT_EQ(w.size(), 3u);
  // 19200 is 0x4B00, written low byte first as 00 4B.
  EXPECT_EQ(w[0], (Bytes{0x10, 23, 0, 0x00, 0x4B, 1, 2, 3, 4}));
  EXPECT_EQ(w[1], (Bytes{0x10, 23, 2, 0x00, 0x4B, 5, 6, 7, 8}));
  EXPECT_EQ(w[2], (Bytes{0x10, 23, 3, 0x00, 0x4B, 9, 10, 11, 12}));
  // The meter's stored record shows the new rate alongside the kept bytes.
  EXPECT_EQ(*meter.core().store().find(23, 3), (Bytes{0x00, 0x4B, 9, 10, 11, 12}));
  // Zero, a value over 65535 and a non-number all throw, and the count of writes stays at three.
  for (const char* bad : {"0", "65536", "fast"}) EXPECT_THROW(SetBaudRate(dev, bad), std::runtime_error) << bad;
  EXPECT_EQ(writes().size(), 3u);
}

TEST_F(ServiceFixture, SetBaudRateOnAnOlderMeterWritesOneRecord) {
  sim::TMeterConfig config;
  config.version = "3.49";
  start(config);
  // An older version gets one record, and an empty argument means 9600, which is 0x2580, sent as
  // 80 25.
  SetBaudRate(dev, "");
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0][3], 0x80);  // 9600
  EXPECT_EQ(writes()[0][4], 0x25);
}

TEST_F(ServiceFixture, ReadIdentity) {
  sim::TMeterConfig config;
  config.typeText = "CE308";
  config.userNumber = "12345678";
  start(config);
  // The type and user number come back as the meter config sets them. The serial number is the
  // virtual meter's own.
  const auto id = ReadIdentity(dev);
  EXPECT_EQ(id.typeText, "CE308");
  EXPECT_EQ(id.serialNumber, "1020304050");
  EXPECT_EQ(id.userNumber, "12345678");
}

TEST(ConnectionList, FirstStartNamingAndTheAddressEdit) {
  TempDir dir;
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  // With no files, the list holds "Opto(1)", selected, and this single item cannot be deleted.
  // AddTemplate names each new connection with the next free number.
  list.Load();
  EXPECT_EQ(list.Items(), std::vector<std::string>{"Opto(1)"});
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_FALSE(list.CanDelete());
  EXPECT_EQ(list.AddTemplate(), "Подключение_1=Opto(1)");
  list.Add(list.AddTemplate());
  list.Add(list.AddTemplate());
  EXPECT_EQ(list.SelectedText(), "Подключение_2=Opto(1)");
  EXPECT_TRUE(list.CanDelete());
  list.Select(1);  // Подключение_1 (sorted after "Opto(1)")
  ASSERT_EQ(list.SelectedText(), "Подключение_1=Opto(1)");
  list.DeleteSelected();
  // Deleting Подключение_1 frees its number for reuse.
  EXPECT_EQ(list.NewConnectionName(), "Подключение_1");
  // The address edit rewrites the selected description and the file.
  list.Select(1);
  // An address of 300 is answered with "0". An address of 17 is written into the description as
  // [17].
  EXPECT_EQ(list.AddressEdited("300"), "0");
  EXPECT_EQ(list.AddressEdited("17"), "17");
  EXPECT_EQ(list.SelectedText(), "Подключение_2=Opto[17](1)");
  // The edit is written through: connection.cfg holds the new description and zpr417.cfg holds the
  // selection.
  const auto onDisk = LoadConnectionList(dir.file("connection.cfg"));
  EXPECT_NE(std::find(onDisk.begin(), onDisk.end(), "Подключение_2=Opto[17](1)"), onDisk.end());
  EXPECT_NE(dir.read("zpr417.cfg").find("cur_connection=1"), std::string::npos);
}

TEST(ConnectionList, BadSelectionOrDescriptionNeverStopsStartUp) {
  TempDir dir;
  dir.write("connection.cfg", "broken=Serial(1)\n");
  dir.write("zpr417.cfg", "[common]\ncur_connection=7\n");
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  // A description that fails to build and a stored selection out of range leave no selection
  // instead of throwing.
  list.Load();
  EXPECT_EQ(list.Selected(), -1);
  list.Select(0);
  std::string error;
  // SelectedAddress returns 0 and reports the error text through its pointer.
  EXPECT_EQ(list.SelectedAddress(&error), 0);
  EXPECT_EQ(error, "Ошибка создания соединения 'Serial(1)'");
}

TEST(ConnectionList, GeneratedListIsNeverSavedOrEdited) {
  TempDir dir;
  dir.write("connection.cfg", "A=RS232(1)\nB=RS232(2)\n");
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  list.Load();
  const auto saved = list.Save();
  // While the generated list is shown, Add, DeleteSelected and ReplaceSelected all throw. Restore
  // brings back the saved list, and the file on disk is unchanged.
  list.ReplaceWithGenerated({"T1", "T2"});
  EXPECT_THROW(list.Add("C=RS232(3)"), std::runtime_error);
  EXPECT_THROW(list.DeleteSelected(), std::runtime_error);
  EXPECT_THROW(list.ReplaceSelected("X=RS232(3)"), std::runtime_error);
  list.Restore(saved);
  EXPECT_EQ(dir.read("connection.cfg"), "A=RS232(1)\nB=RS232(2)\n");
}

TEST(CommandLine, SwitchesMacroFileAndBatch) {
  TempDir dir;
  dir.write("job.QLM", "Read\n");
  const std::string job = dir.file("job.QLM");  // an absolute path: it begins with "/"
  // The absolute path is taken as the macro file even though it starts with "/". "/B" sets phase
  // 2, and the later "/3" leaves it at 2.
  auto c = ParseCommandLine({"/B", "", job, "/3"});
  EXPECT_EQ(c.phase, 2);
  EXPECT_EQ(c.macroFile, job);
  EXPECT_TRUE(c.macroAtStart);
  EXPECT_TRUE(IsMacroFileName(job));
  // --password takes the next argument, "/C" gives phase 3, and the macro file is kept as given
  // although it does not exist.
  c = ParseCommandLine({"--batch", "--password", "1234", "/x", "/C", "missing.qlm"});
  EXPECT_TRUE(c.batch);
  EXPECT_EQ(*c.password, "1234");
  EXPECT_EQ(c.phase, 3);
  EXPECT_EQ(c.macroFile, "missing.qlm");
  EXPECT_FALSE(c.macroAtStart);
  EXPECT_EQ(ParseCommandLine({"/a"}).phase, 0);  // switches are case-sensitive
  EXPECT_FALSE(IsMacroFileName("job.txt"));
}

// The menu caption is the file name up to its first dot, and the file is looked up in the working
// directory. The test therefore moves into the temporary folder and moves back at the end.
TEST(CommandLine, MacroMenuItemRunsItsCaptionDotQlm) {
  TempDir dir;
  char old[4096];
  // Saves the working directory so it can be restored after the test.
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dir.write("night.qlm", "Read\n");
  dir.write("night.v2.qlm", "Write\n");
  dir.write("JOB.QLM", "Read\n");
  EXPECT_EQ(MenuMacroFile("night.v2.qlm"), "night.qlm");  // the caption is "night"
  EXPECT_EQ(MenuMacroFile("JOB.QLM"), "JOB.QLM");         // no "JOB.qlm" on a case-sensitive disk
  EXPECT_EQ(MenuMacroFile("gone.v1.qlm"), "gone.qlm");    // missing: the menu says so
  ASSERT_EQ(::chdir(old), 0);
}
