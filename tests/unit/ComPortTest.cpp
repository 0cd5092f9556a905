// Serial ports on a real pty pinned as a COM number: timing of reads, echo removal,
// exclusive open, cancel, and a line that goes away.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "Clock.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "com/Com.h"
#include "com/ComPorts.h"
#include "com/SerialDevice.h"

namespace {

struct PtyFixture : ::testing::Test {
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  int master = -1;
  std::string slavePath;

  void SetUp() override {
    int slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    slavePath = name;
    std::filesystem::create_directory(home.file("ports"));
    std::filesystem::create_symlink(slavePath, home.file("ports/COM5"));
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
  }
  void send(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::uint8_t> receive(int waitMs = 500) const {
    std::vector<std::uint8_t> got;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0) {
      std::uint8_t buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
      waitMs = 20;
    }
    return got;
  }
};

std::string openError(TPort& port) {
  try {
    port.Open();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "opened";
}

}  // namespace

TEST_F(PtyFixture, WritesAndReadsAnAnswerThatComesInPieces) {
  TRS232 com("5,9600,no,no,1,300");
  ASSERT_EQ(com.Open(), 0);
  const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCA, 0x45};
  EXPECT_EQ(com.Write(frame, sizeof frame), 8);
  EXPECT_EQ(receive(), std::vector<std::uint8_t>(frame, frame + 8));
  // Two pieces 10 ms apart are one answer (the gap allowed at 9600 baud is 32 ms).
  std::thread far([&] {
    send({1, 2, 3});
    sleepMs(10);
    send({4, 5, 6});
  });
  std::uint8_t buf[254];
  EXPECT_EQ(com.Read(buf, sizeof buf, 0), 6);
  far.join();
  // A pause longer than the gap ends the answer.
  std::thread slow([&] {
    send({7, 8});
    sleepMs(120);
    send({9});
  });
  EXPECT_EQ(com.Read(buf, sizeof buf, 0), 2);
  slow.join();
  EXPECT_EQ(com.Read(buf, sizeof buf, 0), 1);
}

TEST_F(PtyFixture, SilentLineWaitsTheConstantTimeoutOrALongerRequestedOne) {
  TRS232 com("5,9600,no,no,1,100");  // Tc = 66 + 100 ms
  com.Open();
  std::uint8_t buf[10];
  auto t0 = monotonicMs();
  EXPECT_EQ(com.Read(buf, sizeof buf, 0), 0);
  auto waited = monotonicMs() - t0;
  EXPECT_GE(waited, 166);
  EXPECT_LT(waited, 400);
  t0 = monotonicMs();
  EXPECT_EQ(com.Read(buf, sizeof buf, 400), 0);
  waited = monotonicMs() - t0;
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 700);
  // Raised for that read only.
  EXPECT_EQ(com.Timeouts().constant, 166u);
}

TEST_F(PtyFixture, EchoLineTakesItsOwnBytesBack) {
  TCL com("5,,,,,100");
  com.Open();
  const std::uint8_t frame[] = {1, 2, 3, 4};
  std::thread echo([&] { send(receive()); });
  EXPECT_EQ(com.Write(frame, 4), 4);
  echo.join();
  // Nothing comes back: the frame counts as not sent.
  EXPECT_EQ(com.Write(frame, 4), 0);
  // Something else comes back: not sent either.
  std::thread garble([&] { receive(); send({1, 2, 3, 5}); });
  EXPECT_EQ(com.Write(frame, 4), 0);
  garble.join();
}

TEST_F(PtyFixture, OpenIsExclusiveAndNamesTheDevice) {
  TRS232 first("5");
  first.Open();
  TRS232 second("5");
  // The first line stays the one the engineer knows; the second says why.
  EXPECT_EQ(openError(second), "Ошибка открытия порта:COM5\nПорт занят другой программой");
  first.Close();
  EXPECT_EQ(openError(second), "opened");
  // Opening an open port only purges it.
  EXPECT_EQ(second.Open(), 0);
}

TEST_F(PtyFixture, MissingDevicesAreOpenErrors) {
  std::filesystem::create_symlink(home.file("nothing-here"), home.file("ports/COM9"));
  TRS232 dangling("9");
  // A pinned link names the adapter it should lead to, not the link.
  EXPECT_EQ(openError(dangling), "Ошибка открытия порта:COM9\nУстройство не найдено: " + home.file("nothing-here"));
  TRS232 regularFile("6");
  home.write("ports/COM6", "not a tty");
  EXPECT_EQ(openError(regularFile),
            "Ошибка открытия порта:COM6\nЭто не последовательный порт: " + home.file("ports/COM6"));
  // A number beyond the default devices names the link that would pin it.
  TRS232 unmapped("200");
  EXPECT_EQ(openError(unmapped), "Ошибка открытия порта:COM200\nУстройство не найдено: " + home.file("ports/COM200"));
  TUnknownPort unknown;
  EXPECT_EQ(openError(unknown), "Обращение к несуществующему порту");
}

// As root permission checks do not apply, so the refusal is checked on its text.
TEST(SerialOpenFailure, EveryCauseHasItsOwnSecondLine) {
  const std::string dialout =
      "Нет прав доступа к порту: добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите "
      "в систему заново";
  const std::vector<std::pair<int, std::string>> table = {
      {ENOENT, "Устройство не найдено: /dev/ttyUSB0"}, {ENODEV, "Устройство не найдено: /dev/ttyUSB0"},
      {ENXIO, "Устройство не найдено: /dev/ttyUSB0"},  {EIO, "Устройство не найдено: /dev/ttyUSB0"},
      {EBUSY, "Порт занят другой программой"},         {EWOULDBLOCK, "Порт занят другой программой"},
      {EACCES, dialout},                               {EPERM, dialout},
      {ENOTTY, "Это не последовательный порт: /dev/ttyUSB0"}};
  for (const auto& [error, cause] : table) EXPECT_EQ(SerialOpenFailureText(error, "/dev/ttyUSB0"), cause) << error;
  // Anything else still says something the engineer can look up.
  EXPECT_NE(SerialOpenFailureText(EMFILE, "/dev/ttyUSB0").find(std::to_string(EMFILE)), std::string::npos);
}

TEST_F(PtyFixture, CancelInTheWaitWindowStopsTheRead) {
  TRS232 com("5,9600,no,no,1,5000");
  com.Open();
  TWait wait;
  ui.cancelAfterPumps = 20;
  std::uint8_t buf[10];
  const auto t0 = monotonicMs();
  try {
    com.Read(buf, sizeof buf, 0);
    FAIL() << "not cancelled";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Обмен прерван пользователем !");
  }
  EXPECT_LT(monotonicMs() - t0, 1000);
}

TEST_F(PtyFixture, LineThatGoesAwayIsAnErrorNotASpin) {
  TRS232 com("5,9600,no,no,1,3000");
  com.Open();
  ::close(master);
  master = -1;
  std::uint8_t buf[10];
  const auto t0 = monotonicMs();
  EXPECT_THROW(com.Read(buf, sizeof buf, 0), std::runtime_error);
  EXPECT_LT(monotonicMs() - t0, 1000);
}

TEST_F(PtyFixture, EnumerationListsPinnedPortsThatExist) {
  std::filesystem::create_symlink(home.file("gone"), home.file("ports/COM7"));
  std::vector<std::string> list{"stale"};
  EnumerateComPorts(list);
  EXPECT_NE(std::find(list.begin(), list.end(), "COM5"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "COM7"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "stale"), list.end());
  EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComDevicePath(33), "/dev/ttyUSB0");
  EXPECT_EQ(ComDevicePath(66), "/dev/ttyACM1");
  EXPECT_EQ(ComDevicePath(200), "");
}
