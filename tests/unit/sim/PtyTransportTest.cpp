#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "PtyTransport.h"
#include "VirtualLine.h"
#include "SimTestFrames.h"

using namespace sim;
using simtest::hex;
using simtest::withCrc;

namespace {

// Opens the slave the way the program opens a serial port, and reads the answer until it
// has all of it or a second has gone by.
class HostSide {
 public:
  explicit HostSide(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    if (fd_ < 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~HostSide() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  TBytes exchange(const TBytes& frame, std::size_t expected) {
    if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
    TBytes answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (answer.size() < expected && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[64];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) answer.insert(answer.end(), buffer, buffer + n);
    }
    return answer;
  }

 private:
  int fd_;
};

// The transport running on its own thread, as meter-sim runs it. The line belongs to that
// thread once it has started.
class PtyTest : public ::testing::Test {
 protected:
  PtyTest() : pty(line) {
    line.addMeter();
    pty.open();
  }
  void start() {
    worker = std::thread([this] { pty.run(stop); });
  }
  ~PtyTest() override {
    stop = true;
    if (worker.joinable()) worker.join();
  }

  TVirtualLine line;
  TPtyTransport pty;
  std::atomic<bool> stop{false};
  std::thread worker;
};

}  // namespace

TEST_F(PtyTest, HostThatOpensAndClosesThePortEachTimeGetsItsAnswers) {
  const TBytes request = hex("01 03 00 00 00 00 CA 45");
  const TBytes answer = withCrc(hex("01 83 00 00 03 01"), false);
  start();
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    HostSide host(pty.slavePath());
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.exchange(request, answer.size()), answer);
    // Between sessions the master sees no slave at all for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

TEST_F(PtyTest, BaudTimingPacesTheAnswer) {
  line.setBaud(1200);  // 8.3 ms a character: request and answer take at least 133 ms
  start();
  HostSide host(pty.slavePath());
  ASSERT_TRUE(host.ok());
  const auto start = std::chrono::steady_clock::now();
  const TBytes answer = host.exchange(hex("01 03 00 00 00 00 CA 45"), 8);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.size(), 8u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(130));
}

TEST(PtyLink, ComLinkPointsToTheSlaveAndGoesAwayWithTheTransport) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("meter-sim-test-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path link = home / "ports" / "COM7";
  {
    TVirtualLine line;
    TPtyTransport pty(line);
    pty.open();
    pty.linkAsCom(home.string(), 7);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), pty.slavePath());
    pty.linkAsCom(home.string(), 7);  // a stale link of an earlier run is replaced
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  fs::remove_all(home);
}
