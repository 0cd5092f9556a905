// The TCP converter port against converters played by the test on the loopback interface.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Clock.h"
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

TEST(XPort, ConverterThatHangsUpReadsAsSilence) {
  ScriptedUi ui;
  TcpListener converter;
  TXPort port(description(converter.port()));
  port.Open();
  ::close(converter.acceptClient());
  std::uint8_t buf[16];
  const auto t0 = monotonicMs();
  EXPECT_EQ(port.Read(buf, sizeof buf, 300), 0);
  EXPECT_LT(monotonicMs() - t0, 1000);
  EXPECT_EQ(port.Write(buf, 4), 0);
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
