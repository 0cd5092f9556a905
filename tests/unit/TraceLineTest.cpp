// The trace meterctl prints: frames as the engine sends and receives them in every
// addressing mode, with every password byte shown as "**".
#include <gtest/gtest.h>

#include "Crc16.h"
#include "Device.h"
#include "FakePort.h"
#include "ScriptedUi.h"
#include "TraceLine.h"

namespace {

// A meter that answers in the frame's own addressing mode: the request header, then
// function, parameter, status and data, then the CRC (complemented outside mode N).
struct TracedDevice {
  ScriptedUi ui;
  TDevice dev;
  FakePort* port = nullptr;
  TTraceFormatter trace;
  std::vector<std::string> lines;
  std::function<Bytes(std::uint8_t fn, std::uint8_t param, std::uint8_t sub)> data = [](auto, auto, auto) { return Bytes{}; };
  bool echo = false;  // the line hands the frame back instead of a meter answering

  TracedDevice(bool serial, int extended) {
    auto p = std::make_unique<FakePort>();
    port = p.get();
    dev.Connection->Port = std::move(p);
    dev.Connection->NetAddress = 1;
    dev.Connection->UseSerialNumber = serial;
    dev.Connection->SerialNumber = "10203040";
    dev.Connection->ExtendedProtocol = extended;
    port->respond = [this](const Bytes& f) { return std::vector<Bytes>{echo ? f : answer(f)}; };
    dev.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      lines.push_back(trace.Line(d, b, n, 7, dev.Connection->BodyOffset()));
    });
  }
  Bytes answer(const Bytes& f) const {
    const int at = dev.Connection->BodyOffset();
    Bytes a(f.begin(), f.begin() + at + 2);
    a.push_back(0);  // status
    const Bytes d = data(f[at], f[at + 1], f[at + 2]);
    a.insert(a.end(), d.begin(), d.end());
    a.resize(a.size() + 2);
    const bool plain = !dev.Connection->UseSerialNumber && dev.Connection->ExtendedProtocol != 1;
    if (dev.Connection->ExtendedProtocol == 1) a[3] = static_cast<std::uint8_t>(a.size());
    PutCrc(a.data(), a.size() - 2, !plain);
    return a;
  }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

std::string hexRun(std::uint8_t byte, int count) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", byte);
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::string(b);
  return s;
}

std::string masked(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += i ? " **" : "**";
  return s;
}

}  // namespace

TEST(TraceLine, PasswordRequestInModeNIsMaskedByteForByte) {
  TracedDevice t(false, 0);
  ASSERT_TRUE(t.dev.TryPassword(0, "11112222"));
  ASSERT_EQ(t.lines.size(), 2u);
  Bytes frame{0x01, 0x1F, 0x00, 0x00, '1', '1', '1', '1', '2', '2', '2', '2', 0, 0};
  PutCrc(frame.data(), frame.size() - 2, false);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%02X %02X", frame[12], frame[13]);
  EXPECT_EQ(t.lines[0], "> 7 01 1F 00 00 ** ** ** ** ** ** ** ** " + std::string(crc));
  EXPECT_EQ(t.lines[1].substr(0, 16), "< 7 01 1F 00 00 ");  // the answer: status 0 and its CRC
}

TEST(TraceLine, EveryPasswordIsMaskedInAllFourFrameModes) {
  struct Mode {
    const char* name;
    bool serial;
    int extended;
  };
  const Mode modes[] = {{"N", false, 0}, {"S", true, 0}, {"NX", false, 1}, {"SX", true, 1}};
  for (const auto& m : modes) {
    TracedDevice t(m.serial, m.extended);
    // Reads of module blocks answer with 82 bytes of their letter: A for 130, B for 133.
    t.data = [](std::uint8_t fn, std::uint8_t param, std::uint8_t sub) {
      if ((fn & 0x0F) == 0x03 && param == 69) return Bytes(82, sub == 130 ? 'A' : 'B');
      return Bytes{};
    };
    t.dev.TryPassword(1, "11112222");
    t.dev.WriteParam(69, 135, 0, 81, Bytes(81, 'C').data());  // APN password
    t.dev.WriteParam(69, 172, 0, 81, Bytes(81, 'D').data());  // Wi-Fi access point password
    t.dev.WriteParam(37, 0, 0, 8, reinterpret_cast<const std::uint8_t*>("EEEEEEEE"));  // a new meter password
    t.dev.ReadParam(69, 130);  // SMTP password as the module returns it
    t.dev.ReadParam(69, 133);  // the APN itself is no secret
    t.dev.WriteParam(21, 0, 0, 1, Bytes{0x09}.data());
    const std::string trace = t.all();
    for (const char letter : {'1', '2', 'A', 'C', 'D', 'E'})
      EXPECT_EQ(trace.find(hexRun(static_cast<std::uint8_t>(letter), 4)), std::string::npos) << m.name << " " << letter << "\n" << trace;
    EXPECT_NE(trace.find(" 1F 00 01 " + masked(8) + " "), std::string::npos) << m.name << "\n" << trace;
    EXPECT_NE(trace.find(" 10 45 87 " + masked(81) + " "), std::string::npos) << m.name;
    EXPECT_NE(trace.find(" 10 45 AC " + masked(81) + " "), std::string::npos) << m.name;
    EXPECT_NE(trace.find(" 10 25 00 " + masked(8) + " "), std::string::npos) << m.name;
    EXPECT_NE(trace.find(" 03 45 00 " + masked(82) + " "), std::string::npos) << m.name;  // read of 130
    EXPECT_NE(trace.find(" 03 45 00 " + hexRun('B', 82) + " "), std::string::npos) << m.name;
    EXPECT_NE(trace.find(" 10 15 00 09 "), std::string::npos) << m.name;
    // Headers (serial number, length, counter) and CRCs stay as they were.
    if (m.serial) {
      EXPECT_NE(trace.find(" 31 30 32 30 33 30 34 30 "), std::string::npos) << m.name;
    }
  }
}

TEST(TraceLine, AnEchoedPasswordFrameIsMaskedToo) {
  TracedDevice t(false, 0);
  t.echo = true;
  EXPECT_THROW(t.dev.TryPassword(0, "11112222"), std::exception);
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[1].substr(0, 16 + masked(8).size() + 1), "< 7 01 1F 00 00 " + masked(8) + " ");
  // A received frame whose CRC does not check may be cut anywhere: all after the status goes.
  TTraceFormatter f;
  const std::uint8_t sent[] = {0x01, 0x1F, 0x00, 0x00, '1', '1', '1', '1', '2', '2', '2', '2', 0x12, 0x34};
  f.Line(FrameDirection::Sent, sent, sizeof sent, 0, 1);
  EXPECT_EQ(f.Line(FrameDirection::Received, sent, 8, 0, 1), "< 0 01 1F 00 00 ** ** ** **");
}
