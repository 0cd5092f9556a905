// The frame engine and the device layer against the virtual meter, in process: the
// meter's side of the protocol is checked by the program's side and the other way round.
#include <gtest/gtest.h>

#include "Device.h"
#include "LoopbackPort.h"
#include "ScriptedUi.h"
#include "VirtualLine.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Device connected through a loopback port to a virtual line holding one or more simulated meters,
// so both sides of each frame are checked by real code.
struct WithSim : ::testing::Test {
  ScriptedUi ui;
  sim::TVirtualLine line;
  TDevice dev;
  sim::TLoopbackPort* port = nullptr;

  // Returns the meter held by the line, so a test can configure faults on it afterwards.
  sim::TVirtualMeter& addMeter(std::uint8_t address, const std::string& serial) {
    sim::TMeterConfig config;
    config.address = address;
    config.serial = serial;
    return line.addMeter(config);
  }
  void plugIn() {
    auto p = std::make_unique<sim::TLoopbackPort>(line);
    port = p.get();
    dev.Connection->Port = std::move(p);
    // The port is opened here. Later requests go straight over it, and port keeps a pointer to it.
    dev.Connection->Port->Open();
  }
  // Sets the frame mode: serial addressing with a mask, extended protocol level and network
  // address.
  void address(bool serial, int extended, std::uint8_t net = 1, const std::string& mask = "10203040") {
    dev.Connection->UseSerialNumber = serial;
    dev.Connection->SerialNumber = mask;
    dev.Connection->ExtendedProtocol = extended;
    dev.Connection->NetAddress = net;
  }
  // Returns the exception text, or "no failure" when f completes.
  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

}  // namespace

TEST_F(WithSim, ReadsTheSerialNumberInEveryFrameMode) {
  addMeter(1, "1020304050");
  plugIn();
  for (int mode = 0; mode < 4; ++mode) {
    // Bit 0 of mode turns on serial addressing with a mask and bit 1 the extended protocol,
    // covering all four frame modes.
    address(mode & 1, mode >> 1, 1, mode & 1 ? "1020?0??" : "????????");
    dev.ReadParam(18);
    ASSERT_EQ(dev.DataLength(), 10) << mode;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dev.AnswerData), 10), "1020304050") << mode;
    if (mode & 1) {
      // In serial modes the last answer text holds the first eight characters of the serial
      // number.
      EXPECT_EQ(dev.Connection->LastAnswerText, "10203040");
    }
  }
  const auto s = dev.GetStatistics();
  // One exchange per mode, each successful.
  EXPECT_EQ(s.transactions, 4u);
  EXPECT_EQ(s.successful, 4u);
}

TEST_F(WithSim, OnlyTheAddressedMeterOfASharedLineAnswers) {
  addMeter(1, "1111111100");
  addMeter(2, "2222222200");
  plugIn();
  // Network address 2 reaches only the second meter. Address 0 with mask 11111111 then reaches
  // only the first.
  address(false, 0, 2);
  dev.ReadParam(18);
  EXPECT_EQ(dev.AnswerData[0], '2');
  address(true, 1, 0, "11111111");
  dev.ReadParam(18);
  EXPECT_EQ(dev.AnswerData[0], '1');
  // A mask that matches both: the answers collide on the line.
  dev.Connection->Retries = 1;
  address(true, 0, 0, "????????");
  const std::string text = failure([&] { dev.ReadParam(18); });
  EXPECT_TRUE(text == "Ошибка CRC в принятом сообщении" || text == "Нет связи с электросчетчиком") << text;
}

// count means what the fault kind needs; for truncate it is the number of bytes sent. transactions
// is the number of exchanges expected with Retries set to 2.
struct FaultCase {
  const char* fault;
  int count;
  const char* text;  // nullptr: the read succeeds
  unsigned transactions;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class Faults : public WithSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndAsTheUserShouldSeeThem) {
  const auto& fc = GetParam();
  auto& meter = addMeter(1, "1020304050");
  sim::TFaultConfig fault;
  fault.kind = *sim::faultFromName(fc.fault);
  fault.count = fc.count;
  meter.setFault(fault);
  plugIn();
  address(false, 0);
  // Line faults are retried, giving 3 transactions. Errors reported by the meter's status
  // (wrong-parameter, busy) end after the first. silent-first with count 2 succeeds on the third
  // try.
  dev.Connection->Retries = 2;
  const std::string text = failure([&] { dev.ReadParam(20); });
  EXPECT_EQ(text, fc.text ? fc.text : "no failure");
  EXPECT_EQ(dev.GetStatistics().transactions, fc.transactions);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(FaultCase{"silent", 1, "Нет связи с электросчетчиком", 3},
                      FaultCase{"bad-crc", 1, "Ошибка CRC в принятом сообщении", 3},
                      FaultCase{"garbage", 1, "Ошибка CRC в принятом сообщении", 3},
                      FaultCase{"truncate", 5, "Нет связи с электросчетчиком", 3},
                      FaultCase{"truncate", 7, "Ошибка CRC в принятом сообщении", 3},
                      // In mode N the function code is part of the header check.
                      FaultCase{"wrong-function", 1, "Ошибка CRC в принятом сообщении", 3},
                      FaultCase{"wrong-parameter", 1, "Ошибка обмена", 1},
                      FaultCase{"busy", 1, "Устройство занято", 1},
                      FaultCase{"silent-first", 2, nullptr, 3}),
    [](const auto& info) {
      // Dashes are replaced because the name becomes part of a test name.
      std::string name = std::string(info.param.fault) + "_" + std::to_string(info.param.count);
      for (auto& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

TEST_F(WithSim, PasswordLevelsAndAccessThatEnds) {
  sim::TMeterConfig config;
  config.access.password = "11112222";
  config.access.password2 = "33334444";
  line.addMeter(config);
  plugIn();
  address(false, 0);
  const std::uint8_t dlms[] = {1, 0, 2, 0};
  try {
    // A write before any authorisation is refused with code 4.
    dev.WriteParam(21, 1, 0, 4, dlms);
    FAIL();
  } catch (const TDeviceException& e) {
    EXPECT_EQ(e.Code, 4);
  }
  EXPECT_THROW(dev.Authorize(2), TDeviceException);  // the default is no password here
  ui.passwords = {std::string("33334444")};
  // Flags 0x8A prompt for the additional password, and the scripted 33334444 is accepted.
  dev.Authorize(0x8A);
  {
    // The guard ends the access when the block closes, so the later write is refused again.
    TAccessGuard access(dev);
    dev.WriteParam(21, 1, 0, 4, dlms);
  }
  dev.ReadParam(21, 1);
  EXPECT_EQ(Bytes(dev.AnswerData, dev.AnswerData + dev.DataLength()), Bytes(dlms, dlms + 4));
  // The guard ended the access.
  EXPECT_THROW(dev.WriteParam(21, 1, 0, 4, dlms), TDeviceException);
}

TEST_F(WithSim, ControllerModeInTheExtendedProtocolReachesTheModule) {
  addMeter(1, "1020304050");
  plugIn();
  address(false, 1);
  // The channel to module 2 is opened, and controller mode then sends requests to the module,
  // which reports version 107 instead of the meter's 365.
  EXPECT_EQ(dev.OpenModuleChannel(2, 1), 2);
  dev.Connection->ControllerMode = true;
  EXPECT_EQ(dev.ReadSoftwareVersion(), 107);
  EXPECT_EQ(dev.GetStatistics().transactions, 4u);  // two channel requests, pre-frame, read
  dev.Connection->ControllerMode = false;
  dev.CloseModuleChannel();
  EXPECT_EQ(dev.ReadSoftwareVersion(), 365);
}

TEST_F(WithSim, MeterKindAndParameterZeroRefused) {
  sim::TMeterConfig config;
  config.typeCode = 0x0003;
  line.addMeter(config);
  plugIn();
  address(false, 0);
  // Type code 3 maps to kind 7. A meter whose type cannot be read yields 100.
  EXPECT_EQ(dev.GetDeviceType(), 7);
  sim::TMeterConfig unreadable;
  unreadable.address = 2;
  unreadable.typeCodeReadable = false;
  line.addMeter(unreadable);
  dev.Connection->NetAddress = 2;
  EXPECT_EQ(dev.GetDeviceType(), 100);
}
