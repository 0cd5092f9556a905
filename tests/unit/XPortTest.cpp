// The TCP converter port against converters played by the test on the loopback interface.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Clock.h"
#include "Connection.h"
#include "Crc16.h"
#include "LoopbackPeers.h"
#include "ScriptedUi.h"
#include "XPort.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes answerFrame() {
  Bytes a{0x01, 0x83, 0x14, 0x00, '3', '.', '6', '5', 0, 0};
  PutCrc(a.data(), a.size() - 2, false);
  return a;
}

std::string description(int port, int interval = 0, int openTimeout = 10000, int delayAfterOpen = 0) {
  return "127.0.0.1," + std::to_string(port) + ",1000," + std::to_string(interval) + "," +
         std::to_string(openTimeout) + "," + std::to_string(delayAfterOpen) + ",0";
}

void sendPieces(int fd, const Bytes& bytes, std::size_t split, int pauseMs) {
  for (std::size_t i = 0; i < bytes.size(); i += split) {
    ::send(fd, bytes.data() + i, std::min(split, bytes.size() - i), MSG_NOSIGNAL);
    sleepMs(pauseMs);
  }
}

std::string openError(TXPort& port) {
  try {
    port.Open();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "opened";
}

}  // namespace

TEST(XPort, ParametersAndDefaults) {
  TXPort p("conv.local");
  EXPECT_EQ(p.host, "conv.local");
  EXPECT_EQ(p.port, "");
  EXPECT_EQ(std::vector<int>({p.answerTimeout, p.interval, p.openTimeout, p.delayAfterOpen, p.delayBeforeSend}),
            std::vector<int>({5000, 0, 10000, 200, 25}));
  TXPort q("10.1.1.1,4001,x,70,,300,5");
  EXPECT_EQ(std::vector<int>({q.answerTimeout, q.interval, q.openTimeout, q.delayAfterOpen, q.delayBeforeSend}),
            std::vector<int>({5000, 70, 10000, 300, 5}));
  EXPECT_TRUE(q.SameSettings(TXPort("10.1.1.1,4001,5000,70,10000,300,5")));
  EXPECT_FALSE(q.SameSettings(TXPort("10.1.1.1,4002,5000,70,10000,300,5")));
}

TEST(XPort, CompleteAnswerEndsTheReadAtOnceDespiteALongInterval) {
  ScriptedUi ui;
  TcpListener converter;
  TXPort port(description(converter.port(), 3000));
  port.Open();
  const int client = converter.acceptClient();
  ASSERT_GE(client, 0);
  const Bytes frame{0x01, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(port.Write(frame.data(), static_cast<int>(frame.size())), 8);
  std::uint8_t got[64];
  ASSERT_EQ(::recv(client, got, sizeof got, 0), 8);
  std::thread peer([&] { sendPieces(client, answerFrame(), 3, 30); });
  const auto t0 = monotonicMs();
  EXPECT_EQ(port.Read(got, 254, 0), 10);
  EXPECT_LT(monotonicMs() - t0, 1000);  // the interval is 3000 ms
  peer.join();
  // A broken CRC is read until the interval passes without data.
  Bytes broken = answerFrame();
  broken.back() ^= 0xFF;
  port.interval = 400;
  std::thread peer2([&] { sendPieces(client, broken, 10, 0); });
  const auto t1 = monotonicMs();
  EXPECT_EQ(port.Read(got, 254, 0), 10);
  EXPECT_GE(monotonicMs() - t1, 400);
  peer2.join();
  ::close(client);
}

TEST(XPort, NoConnectionWithinTheOpenTimeout) {
  ScriptedUi ui;
  TcpListener busy(true);
  TXPort port(description(busy.port(), 0, 300));
  const auto t0 = monotonicMs();
  EXPECT_EQ(openError(port), "Нет соединения TCP: 127.0.0.1:" + std::to_string(busy.port()));
  EXPECT_GE(monotonicMs() - t0, 300);
  EXPECT_LT(monotonicMs() - t0, 2000);
}

TEST(XPort, CancelWhileConnecting) {
  ScriptedUi ui;
  TcpListener busy(true);
  TXPort port(description(busy.port(), 0, 10000));
  TWait wait;
  ui.cancelAfterPumps = 50;
  const auto t0 = monotonicMs();
  EXPECT_EQ(openError(port), "Обмен прерван пользователем !");
  EXPECT_LT(monotonicMs() - t0, 2000);
  EXPECT_EQ(ui.waitStatus(), "Соединение TCP: 127.0.0.1:" + std::to_string(busy.port()));
}

TEST(XPort, RefusedConnectionFailsAtOnce) {
  ScriptedUi ui;
  int freePort;
  {
    TcpListener gone;
    freePort = gone.port();
  }
  TXPort port(description(freePort, 0, 5000));
  const auto t0 = monotonicMs();
  EXPECT_EQ(openError(port), "Нет соединения TCP: 127.0.0.1:" + std::to_string(freePort));
  EXPECT_LT(monotonicMs() - t0, 1000);
}

TEST(XPort, ConverterThatHangsUpIsALostConnection) {
  ScriptedUi ui;
  TcpListener converter;
  TXPort port(description(converter.port()));
  port.Open();
  ::close(converter.acceptClient());
  std::uint8_t buf[16];
  const auto t0 = monotonicMs();
  try {
    port.Read(buf, sizeof buf, 300);
    ADD_FAILURE() << "read without a connection";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Нет соединения TCP: 127.0.0.1:" + std::to_string(converter.port()));
  }
  EXPECT_LT(monotonicMs() - t0, 1000);
  EXPECT_EQ(port.Write(buf, 4), 0);
}

namespace {

// A read of parameter 18 through the engine, as every page does it, against a converter
// played by a peer on the accepted client socket. The peer returns true when it closed
// the socket itself.
struct ConverterExchange {
  using Peer = std::function<bool(int client, const std::atomic<bool>& done)>;
  ScriptedUi ui;
  TcpListener converter;
  TConnection connection;
  TXPort* port = nullptr;

  // params: the TCP parameter text without host and port.
  explicit ConverterExchange(const std::string& params) {
    auto p = std::make_unique<TXPort>("127.0.0.1," + std::to_string(converter.port()) + "," + params);
    port = p.get();
    connection.Port = std::move(p);
    connection.NetAddress = 1;
    port->Open();
  }
  // The failure text and how long the exchange took.
  std::pair<std::string, std::int64_t> run(const Peer& peer) {
    const int client = converter.acceptClient();
    std::atomic<bool> done{false};
    bool closed = false;
    std::thread far([&] {
      std::uint8_t request[64];
      if (::recv(client, request, sizeof request, 0) > 0) closed = peer(client, done);
    });
    static const std::uint8_t body[] = {0, 0x03, 18, 0, 0, 0};
    TFrameRequest r;
    r.body = body;
    r.bodyLength = sizeof body;
    const auto t0 = monotonicMs();
    std::string text = "answered";
    try {
      connection.Exchange(r);
    } catch (const std::exception& e) {
      text = e.what();
    }
    const auto took = monotonicMs() - t0;
    done = true;
    far.join();
    if (!closed) ::close(client);
    return {text, took};
  }
};

Bytes serialAnswer() {
  Bytes a{0x01, 0x03, 18, 0x00, '1', '0', '2', '0', '3', '0', '4', '0', '5', '0', 0, 0};
  PutCrc(a.data(), a.size() - 2, false);
  return a;
}

// Sends bytes one at a time with the pause between them, until the exchange is over.
bool dribble(int fd, const Bytes& bytes, int pauseMs, const std::atomic<bool>& done) {
  for (std::size_t i = 0; i < bytes.size() && !done; ++i) {
    if (::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) break;
    sleepMs(pauseMs);
  }
  return false;
}

}  // namespace

// Bytes that keep coming, each within the inter-byte interval, held one attempt open
// until 254 bytes had come (25.7 s against a 5 s answer timeout). An attempt now ends
// after its answer timeout plus the time a full frame takes at 1200 baud (2117 ms).
TEST(XPort, DribblingBytesCannotHoldAnAttemptPastItsLimit) {
  Bytes noise(254);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
  struct Case {
    const char* what;
    Bytes bytes;
    int pauseMs;
    int extended;
  };
  const Case table[] = {
      {"noise on the line", noise, 25, 0},
      {"noise, extended protocol", noise, 25, 1},
      {"an answer slower than the limit", serialAnswer(), 250, 0},
  };
  for (const auto& c : table) {
    ConverterExchange x("500,400,2000,0,0");
    x.connection.ExtendedProtocol = c.extended;
    const auto [text, took] = x.run([&](int fd, const std::atomic<bool>& done) { return dribble(fd, c.bytes, c.pauseMs, done); });
    EXPECT_EQ(text, "Ошибка CRC в принятом сообщении") << c.what;
    EXPECT_LT(took, 500 + 2117 + 400) << c.what;
    EXPECT_GE(took, 500 + 2117 - 50) << c.what;
  }
}

// A converter that resets the connection in the middle of an answer reported a CRC
// error (or a silent meter); the connection is what was lost.
TEST(XPort, ConnectionLostMidAnswerNamesTheConverter) {
  struct Case {
    const char* what;
    std::size_t bytes;
    bool reset;  // else an orderly close
  };
  const Case table[] = {{"reset after 8 bytes", 8, true}, {"reset after 3 bytes", 3, true}, {"closed after 8 bytes", 8, false}};
  for (const auto& c : table) {
    ConverterExchange x("1000,300,2000,0,0");
    x.connection.Retries = 2;
    const auto [text, took] = x.run([&](int fd, const std::atomic<bool>&) {
      const Bytes a = serialAnswer();
      ::send(fd, a.data(), c.bytes, MSG_NOSIGNAL);
      sleepMs(50);
      // A zero linger time makes close() send a reset instead of an orderly end.
      const linger hard{1, 0};
      if (c.reset) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(fd);
      return true;
    });
    EXPECT_EQ(text, "Нет соединения TCP: 127.0.0.1:" + std::to_string(x.converter.port())) << c.what;
    EXPECT_LT(took, 1000) << c.what;
    EXPECT_EQ(x.connection.GetStatistics().transactions, 1u) << c.what;
  }
}

TEST(XPort, ThousandCyclesLeaveNoDescriptorBehind) {
  ScriptedUi ui;
  TcpListener converter;
  TcpListener busy(true);
  const int before = openDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    TXPort port(description(converter.port()));
    port.Open();
    ::close(converter.acceptClient());
    port.Close();
  }
  for (int i = 0; i < 20; ++i) {
    TXPort timesOut(description(busy.port(), 0, 20));
    EXPECT_NE(openError(timesOut), "opened");
    TWait wait;
    ui.pumps = 0;
    ui.cancelAfterPumps = 5;
    TXPort cancelled(description(busy.port(), 0, 5000));
    EXPECT_EQ(openError(cancelled), "Обмен прерван пользователем !");
    ui.cancelAfterPumps = -1;
  }
  EXPECT_EQ(openDescriptorCount(), before);
}
