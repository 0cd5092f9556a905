#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "SimTestFrames.h"
#include "SimTestLog.h"
#include "Sockets.h"
#include "TcpConverter.h"

using namespace sim;
using namespace std::chrono;
using simtest::hex;
using simtest::withCrc;

namespace {

const TBytes kRequest = hex("01 03 00 00 00 00 CA 45");
const TBytes kAnswer = withCrc(hex("01 83 00 00 03 01"), false);

// A non-blocking connect to the converter, as the program's port makes it.
TFd startConnect(std::uint16_t port) {
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
  const sockaddr_in address = loopbackAddress(port);
  ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

// True once the connect has completed without error, false when waitMs passes first.
bool connected(int fd, int waitMs) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  int error = -1;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0;
}

void sendAll(int fd, const TBytes& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

struct Piece {
  TBytes bytes;
  steady_clock::time_point at;
};

// Reads as soon as anything arrives, one piece per read, until `expected` bytes or waitMs.
std::vector<Piece> receivePieces(int fd, std::size_t expected, int waitMs) {
  std::vector<Piece> pieces;
  std::size_t total = 0;
  const auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (total < expected && steady_clock::now() < deadline) {
    if (!waitReadable(fd, 20)) continue;
    std::uint8_t buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pieces.push_back({TBytes(buffer, buffer + n), steady_clock::now()});
    total += static_cast<std::size_t>(n);
  }
  return pieces;
}

TBytes joined(const std::vector<Piece>& pieces) {
  TBytes all;
  for (const auto& piece : pieces)
    for (std::uint8_t b : piece.bytes) all.push_back(b);
  return all;
}

class TcpConverterTest : public ::testing::Test {
 protected:
  void start(TTcpConfig config) {
    line.addMeter();
    converter = std::make_unique<TTcpConverter>(line, config, log.sink());
    converter->open();
    worker = std::thread([this] { converter->run(stop); });
  }
  // The line belongs to the converter's thread until it has stopped.
  void stopConverter() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
  ~TcpConverterTest() override { stopConverter(); }

  TBytes exchange(int fd, int waitMs = 2000) {
    sendAll(fd, kRequest);
    return joined(receivePieces(fd, kAnswer.size(), waitMs));
  }

  TVirtualLine line;
  simtest::LogLines log;
  std::unique_ptr<TTcpConverter> converter;
  std::atomic<bool> stop{false};
  std::thread worker;
};

}  // namespace

TEST_F(TcpConverterTest, ServesOneClientAtATimeAndTakesTheNextWhenItLeaves) {
  start({});
  TFd first = startConnect(converter->port());
  ASSERT_TRUE(connected(first.get(), 2000));
  EXPECT_EQ(exchange(first.get()), kAnswer);

  // The second client's connect completes in the kernel's queue, but its frame waits.
  TFd second = startConnect(converter->port());
  ASSERT_TRUE(connected(second.get(), 2000));
  EXPECT_TRUE(exchange(second.get(), 300).empty());

  first.reset();
  EXPECT_EQ(joined(receivePieces(second.get(), kAnswer.size(), 2000)), kAnswer);
  EXPECT_EQ(log.count("disconnect"), 1);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("accept 127.0.0.1:", 0) == 0; }), 2);
}

TEST_F(TcpConverterTest, SplitAnswerComesInPiecesWithPausesBetween) {
  start({.splitBytes = 3, .splitPauseMs = 80});
  TFd client = startConnect(converter->port());
  ASSERT_TRUE(connected(client.get(), 2000));
  sendAll(client.get(), kRequest);
  const auto pieces = receivePieces(client.get(), kAnswer.size(), 2000);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(joined(pieces), kAnswer);
  // The second piece is 80 ms behind the first, so the first read cannot hold more.
  EXPECT_EQ(pieces.front().bytes.size(), 3u);
  // 8 bytes in pieces of 3: two pauses between first and last byte.
  EXPECT_GE(pieces.back().at - pieces.front().at, milliseconds(150));
}

TEST_F(TcpConverterTest, SilentConverterTakesTheFrameButNeverAnswers) {
  start({.silent = true});
  TFd client = startConnect(converter->port());
  ASSERT_TRUE(connected(client.get(), 2000));
  EXPECT_TRUE(exchange(client.get(), 400).empty());
  // Still connected: a closed connection would read as end of stream at once.
  EXPECT_FALSE(waitReadable(client.get(), 0));
  stopConverter();
  EXPECT_EQ(line.framesHeard(), 1);
}

TEST_F(TcpConverterTest, AcceptDelayKeepsANonBlockingConnectPending) {
  start({.acceptDelayMs = 1500});
  const auto began = steady_clock::now();
  TFd client = startConnect(converter->port());
  EXPECT_FALSE(connected(client.get(), 1000)) << "connect completed before the accept delay";
  // The client's SYN retry (3 s after the first try) gets in once the gate has opened.
  ASSERT_TRUE(connected(client.get(), 8000));
  EXPECT_GE(steady_clock::now() - began, milliseconds(1500));
  EXPECT_EQ(exchange(client.get()), kAnswer);

  // While the client is served, and after it leaves, the next one waits again.
  TFd next = startConnect(converter->port());
  client.reset();
  EXPECT_FALSE(connected(next.get(), 600));
}
