#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "BenchServer.h"
#include "SimTestFrames.h"
#include "SimTestLog.h"
#include "Sockets.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;
using simtest::hex;
using simtest::withCrc;

namespace {

const TBytes kReadSerial = frameN(1, hex("03 12 00 00 00"));

TBytes serialAnswer(const std::string& serial) {
  return withCrc(concat({hex("01 83 12 00"), ascii(serial)}), false);
}

void sendTo(int fd, std::uint16_t port, const TBytes& bytes) {
  const sockaddr_in to = loopbackAddress(port);
  ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
}

// One datagram, or nothing after waitMs.
TBytes receiveDatagram(int fd, int waitMs) {
  if (!waitReadable(fd, waitMs)) return {};
  std::uint8_t buffer[512];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? TBytes(buffer, buffer + n) : TBytes{};
}

// The program binds fixed local ports computed from its bind port; the test takes a bind
// port whose ports at the given offsets are all free now and keeps them bound.
struct BoundPorts {
  int base = 0;
  std::vector<TFd> sockets;
  int fd(std::size_t i) const { return sockets.at(i).get(); }
};

BoundPorts bindFreePorts(const std::vector<int>& offsets) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    BoundPorts ports;
    ports.base = 21000 + (::getpid() * 37 + attempt * 977) % 30000;
    try {
      for (int offset : offsets) ports.sockets.push_back(bindUdp(static_cast<std::uint16_t>(ports.base + offset)));
      return ports;
    } catch (const std::runtime_error&) {
    }
  }
  throw std::runtime_error("no free UDP ports for the bench test");
}

class BenchServerTest : public ::testing::Test {
 protected:
  void start(TBenchConfig config, TLineConfig lineConfig = {}) {
    server = std::make_unique<TBenchServer>(config, TMeterConfig{}, lineConfig, log.sink());
    server->open();
    worker = std::thread([this] { server->run(stop); });
  }
  ~BenchServerTest() override {
    stop = true;
    if (worker.joinable()) worker.join();
  }

  simtest::LogLines log;
  std::unique_ptr<TBenchServer> server;
  std::atomic<bool> stop{false};
  std::thread worker;
};

}  // namespace

TEST(BenchPorts, FollowTheProgramsArithmetic) {
  struct Case {
    int place, bind;
    bool zero;
    TBenchPorts expected;
  };
  const Case cases[] = {
      {5, 20000, false, {20009, 20008, 0}},
      {37, 30000, false, {30009, 30008, 0}},  // place 5 of the second bench
      {1, 20000, true, {0, 20001, 20000}},
      {32, 20000, false, {20063, 20062, 0}},
  };
  for (const auto& c : cases) {
    const TBenchPorts ports = benchPorts(c.place, c.bind, c.zero);
    EXPECT_EQ(ports.init, c.expected.init) << c.place;
    EXPECT_EQ(ports.work, c.expected.work) << c.place;
    EXPECT_EQ(ports.remote, c.expected.remote) << c.place;
  }
}

TEST(BenchPorts, PlaceListsAndTheirMistakes) {
  EXPECT_EQ(parsePlaceList("1-3,33,2"), (std::vector<int>{1, 2, 3, 33}));
  EXPECT_EQ(parsePlaceList("64"), std::vector<int>{64});
  for (const char* bad : {"0", "65", "5-3", "x", "1,,2", "3-"})
    EXPECT_THROW(parsePlaceList(bad), std::invalid_argument) << bad;
  // Places 1 and 33 only differ by their bench's bind port.
  TBenchConfig same{.bindPort = 20000, .bindPort2 = 20000, .places = {1, 33}};
  EXPECT_THROW(TBenchServer(same, {}, {}), std::invalid_argument);
}

TEST_F(BenchServerTest, RelaysFramesToThePlaceOfTheSendersPortAndLogsTheSetUp) {
  // Bench 1 at base, bench 2 at base + 100: place 5 sends from base + 8 (frames) and
  // base + 9 (set-up), place 33 from base + 100 and base + 101.
  BoundPorts program = bindFreePorts({8, 9, 100});
  const int base = program.base;
  // At 2400 Bd the answer takes 60 ms on the wire; it must still come as one datagram.
  TLineConfig slowLine;
  slowLine.baud = 2400;
  start({.bindPort = base, .bindPort2 = base + 100, .places = {5, 33}}, slowLine);
  const std::uint16_t server = this->server->port();

  sendTo(program.fd(1), server, ascii("init 9600 n 8 1"));
  sendTo(program.fd(1), server, ascii("init 9600 n 8 1"));
  sendTo(program.fd(0), server, kReadSerial);
  EXPECT_EQ(receiveDatagram(program.fd(0), 2000), serialAnswer("1020304005"));
  sendTo(program.fd(2), server, kReadSerial);
  EXPECT_EQ(receiveDatagram(program.fd(2), 2000), serialAnswer("1020304033"));

  EXPECT_EQ(log.count("init " + std::to_string(base + 9) + " init 9600 n 8 1"), 2);
  EXPECT_EQ(log.count("frame " + std::to_string(base + 8) + " 5"), 1);
  EXPECT_EQ(log.count("frame " + std::to_string(base + 100) + " 33"), 1);
  // No reply went to the set-up port.
  EXPECT_TRUE(receiveDatagram(program.fd(1), 0).empty());
}

TEST_F(BenchServerTest, FrameFromAPortOfNoPlaceIsIgnored) {
  BoundPorts program = bindFreePorts({0});
  start({.bindPort = program.base + 2, .places = {1}});  // place 1 sends from base + 2
  TFd stranger = bindUdp(0);
  sendTo(stranger.get(), server->port(), kReadSerial);
  EXPECT_TRUE(receiveDatagram(stranger.get(), 300).empty());
  EXPECT_EQ(log.count("ignored " + std::to_string(localPort(stranger.get()))), 1);
}

TEST_F(BenchServerTest, WithServerPortZeroEachPlaceListensAtItsOwnPort) {
  // Place 2 with bind port B: the program sends from B + 3 to B + 2.
  BoundPorts program = bindFreePorts({3});
  start({.zeroServer = true, .bindPort = program.base, .places = {2}});
  EXPECT_EQ(server->port(), 0);
  sendTo(program.fd(0), static_cast<std::uint16_t>(program.base + 2), kReadSerial);
  EXPECT_EQ(receiveDatagram(program.fd(0), 2000), serialAnswer("1020304002"));
  EXPECT_EQ(log.count("frame " + std::to_string(program.base + 3) + " 2"), 1);
}
