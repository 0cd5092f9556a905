#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MeterProtocol.h"
#include "ModuleBlocks.h"
#include "ModuleFixture.h"
#include "PasswordScramble.h"
#include "SimTestFrames.h"
#include "VirtualMeter.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::frameN;
using simtest::hex;
using simtest::withCrc;

namespace {

using simtest::kPreFrame;
using simtest::ModuleTest;
using simtest::meterWith;
using simtest::moduleOf;
using simtest::text;
using simtest::textBlock;
using simtest::twoSlotMeter;

// The scrambling as the program applies it before a password block goes out, written out
// here on its own: b[i] ^ key[i mod 8] ^ (3i + K), byte 80 zero.
TBytes scrambled(const std::string& password, const std::string& serial, std::uint8_t constant) {
  TBytes block = textBlock(password, 81);
  for (std::size_t i = 0; i < 80; ++i)
    block[i] = static_cast<std::uint8_t>(block[i] ^ serial[i % 8] ^ ((3 * i + constant) & 0xFF));
  return block;
}

}  // namespace

TEST_F(ModuleTest, DescriptorTellsTheConfiguredAndTheInstalledKind) {
  struct Case {
    const char* name;
    std::uint8_t code;
    std::optional<std::uint8_t> installed;
    std::string typeId;
    std::string shownId;  // bytes 0..7
    bool fitted;          // a channel reaches a module
  };
  const Case cases[] = {
      {"GSM", 2, std::nullopt, "", "GSM-MOD ", true},
      {"RS/RF", 1, std::nullopt, "", "RSRF-MOD", true},
      {"Ethernet", 3, std::nullopt, "", "ETH-MOD ", true},
      {"Wi-Fi configured, Ethernet fitted", 4, 3, "", "ETH-MOD ", true},
      {"NB-IoT", 5, std::nullopt, "", "NBIOT-MD", true},
      {"unnamed", 6, std::nullopt, "", "MOD6    ", true},
      {"unknown", 7, std::nullopt, "", "MOD7    ", true},
      {"configured, nothing fitted", 4, 0, "", "WIFI-MOD", false},
      {"fitted, not configured", 0, 4, "WIFI-X", std::string("WIFI-X\0\0", 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModuleConfig module = moduleOf(c.code);
    module.installed = c.installed;
    module.typeId = c.typeId;
    module.availability = 0x06;
    make(twoSlotMeter(moduleOf(3), module));
    const TBytes descriptor = read(kParamModules, 1).data;
    ASSERT_EQ(descriptor.size(), 14u);
    EXPECT_EQ(text(TBytes(descriptor.begin(), descriptor.begin() + 8)), c.shownId);
    EXPECT_EQ(descriptor[9], 0x06);
    EXPECT_EQ(descriptor[12], c.code);
    EXPECT_EQ(descriptor[13], c.installed.value_or(c.code));
    EXPECT_EQ(channel(kChannelSlot2, kChannelModeConfig), c.fitted ? kStatusOk : kStatusBadArgument);
    EXPECT_EQ(meter->module(2) != nullptr, c.fitted);
  }
}

TEST_F(ModuleTest, ChannelOpensInTheProgramsModesAndCanBeRefused) {
  make(twoSlotMeter(moduleOf(3), moduleOf(2)));
  // Hand-written: the channel to slot 2 in mode 2, accepted; then back to the meter.
  auto reply = meter->receive(withCrc(hex("01 32 03 02 00"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 B2 03 00"), false));
  EXPECT_EQ(meter->channel(), 2);
  EXPECT_EQ(meter->channelMode(), kChannelModeConfig);
  reply = meter->receive(withCrc(hex("01 32 FF 00 00"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 B2 FF 00"), false));
  EXPECT_EQ(meter->channel(), 0);

  for (std::uint8_t mode : {kChannelModeInterface, kChannelModeState}) {
    EXPECT_EQ(channel(kChannelSlot1, mode), kStatusOk) << int(mode);
    EXPECT_EQ(meter->channelMode(), mode);
  }
  ASSERT_EQ(channel(kChannelMeter, 0), kStatusOk);
  for (std::uint8_t mode : {0, 3, 4, 6}) EXPECT_EQ(channel(kChannelSlot1, mode), kStatusBadArgument) << int(mode);
  EXPECT_EQ(meter->channel(), 0);

  TModuleConfig refusing = moduleOf(2, "0110");
  refusing.refuseChannel = true;
  make(twoSlotMeter(moduleOf(3, "2.01"), refusing));
  reply = meter->receive(withCrc(hex("01 32 03 02 00"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 B2 03 03"), false));  // device error 3
  for (std::uint8_t mode : {kChannelModeInterface, kChannelModeState})
    EXPECT_EQ(channel(kChannelSlot2, mode), kStatusBadArgument);
  EXPECT_EQ(meter->channel(), 0);
  // Without the channel the pre-frame reaches the module of slot 1.
  EXPECT_EQ(text(readModule(kParamVersion, 0).data), "2.01");
}

TEST_F(ModuleTest, PreFrameHandsTheNextRequestToTheModulesController) {
  TModuleConfig gsm = moduleOf(2, "0110");
  gsm.reference = "1A2B";
  gsm.checksum = "1A2C";
  TMeterConfig config = meterWith(gsm);
  config.checksum1 = config.checksum2 = "5A3C";
  make(config);
  // Hand-written: the pre-frame, then 20/1 of the module; the request after that is the meter's.
  auto reply = meter->receive(withCrc(hex("01 21 37 08 24 80"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 A1 37 00"), false));
  reply = meter->receive(withCrc(hex("01 03 14 01 00 00"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(concat({hex("01 83 14 00"), ascii("1A2B")}), false));
  reply = meter->receive(withCrc(hex("01 03 14 01 00 00"), false));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(concat({hex("01 83 14 00"), ascii("5A3C")}), false));

  EXPECT_EQ(text(readModule(kParamVersion, 0).data), "0110");
  EXPECT_EQ(text(readModule(kParamVersion, 2).data), "1A2C");
  EXPECT_EQ(text(read(kParamVersion, 0).data), "3.65");

  // With a channel open the pre-frame addresses the module the channel reaches.
  make(twoSlotMeter(moduleOf(3, "2.01"), moduleOf(2, "0112")));
  ASSERT_EQ(channel(kChannelSlot2, kChannelModeConfig), kStatusOk);
  EXPECT_EQ(text(readModule(kParamVersion, 0).data), "0112");

  // No module in slot 1 and no channel: nobody to hand the request to.
  make(twoSlotMeter(std::nullopt, moduleOf(2)));
  EXPECT_EQ(ask(kPreFrame).status, kStatusBadArgument);
  EXPECT_EQ(text(read(kParamVersion, 0).data), "6.10");
}

TEST_F(ModuleTest, ControllerHasItsOwnPasswordsAndInterface) {
  TModuleConfig gsm = moduleOf(2, "0110");
  gsm.password = "11111111";
  gsm.password2 = "22222222";
  make(twoSlotMeter(gsm));
  const TBytes record = hex("00 4B 01 07 02 02");  // 19200 RS485, carried 7, even, 2 stop bits
  ASSERT_EQ(channel(kChannelSlot1, kChannelModeInterface), kStatusOk);
  EXPECT_EQ(loginModule(0, "58203146"), kStatusBadArgument);  // the meter's password
  EXPECT_EQ(writeModule(kParamInterface, 1, record), kStatusNoAccess);
  // The additional password opens the interface, not the addresses nor the blocks.
  ASSERT_EQ(loginModule(1, "22222222"), kStatusOk);
  EXPECT_EQ(writeModule(kParamInterface, 1, record), kStatusOk);
  EXPECT_EQ(writeModule(kParamAddress, 0, {9}), kStatusNoAccess);
  EXPECT_EQ(writeModule(kParamBlocks, 139, {2}), kStatusNoAccess);
  EXPECT_EQ(writeModule(kParamInterface, 1, hex("00 4B 01 07 02")), kStatusBadData);
  ASSERT_EQ(loginModule(0, "11111111"), kStatusOk);
  EXPECT_EQ(writeModule(kParamAddress, 0, {9}), kStatusOk);
  EXPECT_EQ(readModule(kParamInterface, 1).data, record);
  ASSERT_EQ(channel(kChannelMeter, 0), kStatusOk);

  // The meter's own records are untouched and its access is its own.
  EXPECT_EQ(read(kParamInterface, 1).data, hex("80 25 01 00 00 01"));
  EXPECT_EQ(write(kParamInterface, 2, record), kStatusNoAccess);
  ASSERT_EQ(login(1, "58203146"), kStatusOk);
  for (std::uint8_t sub : {1, 2, 3}) EXPECT_EQ(write(kParamInterface, sub, record), kStatusOk) << int(sub);
  EXPECT_EQ(*stored(0, kParamInterface, 3), record);
  EXPECT_EQ(*stored(1, kParamAddress, 0), TBytes{9});
  EXPECT_EQ(*stored(0, kParamAddress, 0), TBytes{1});
}

// The GSM module of a two-slot meter, reached through the channel as the module dialog
// reaches it: every block it reads and writes, with the sizes of both directions.
TEST_F(ModuleTest, GsmModuleBehindTheChannelKeepsWhatIsWrittenByteForByte) {
  make(twoSlotMeter(moduleOf(2, "0110")));
  ASSERT_EQ(channel(kChannelSlot1, kChannelModeConfig), kStatusOk);
  ASSERT_EQ(loginModule(0, "58203146"), kStatusOk);
  struct Case {
    std::uint8_t param, sub, readSize, writeSize;
  };
  const Case cases[] = {
      {69, 1, 30, 30},   {69, 133, 82, 81}, {69, 134, 82, 81}, {69, 136, 2, 2}, {69, 137, 16, 16},
      {69, 138, 84, 83}, {69, 139, 1, 1},   {69, 241, 1, 1},   {69, 244, 1, 1}, {21, 0, 1, 1},
      {21, 1, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.param) << "/" << int(c.sub));
    EXPECT_EQ(readModule(c.param, c.sub).data.size(), c.readSize);
    EXPECT_EQ(writeModule(c.param, c.sub, TBytes(c.writeSize + 1u, 1)), kStatusBadData);
    TBytes data(c.writeSize, 0);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    if (c.param == 69 && c.sub == 244) data = {2};
    ASSERT_EQ(writeModule(c.param, c.sub, data), kStatusOk);
    const TBytes expected = textBlock(text(data), c.readSize);
    EXPECT_EQ(*stored(1, c.param, c.sub), expected);
    EXPECT_EQ(readModule(c.param, c.sub).data, expected);
  }
  for (std::uint8_t sub : {0, 1, 2}) EXPECT_EQ(writeModule(kParamVersion, sub, ascii("9999")), kStatusNoFunction);
  // The meter's own copy is not the module's.
  ASSERT_EQ(channel(kChannelMeter, 0), kStatusOk);
  EXPECT_EQ(read(kParamBlocks, 139).status, kStatusNoParameter);
}

TEST_F(ModuleTest, GsmModuleHasAddressesFromFirmwareX10On) {
  struct Case {
    const char* firmware;
    std::uint8_t status;
  };
  for (const auto& c : {Case{"0109", kStatusNoParameter}, Case{"0110", kStatusOk}, Case{"1.07", kStatusNoParameter},
                        Case{"2.15", kStatusOk}}) {
    SCOPED_TRACE(c.firmware);
    make(twoSlotMeter(moduleOf(2, c.firmware)));
    ASSERT_EQ(channel(kChannelSlot1, kChannelModeConfig), kStatusOk);
    EXPECT_EQ(readModule(kParamAddress, 0).status, c.status);
    EXPECT_EQ(readModule(kParamAddress, 1).status, c.status);
  }
}

TEST_F(ModuleTest, PasswordsAreDescrambledWithTheSerialNumberOfTheDeviceAddressed) {
  // Worked out by hand for "ab", key "10203040", the JAP constant 0x3C:
  // 'a' ^ '1' ^ 0x3C = 0x6C, 'b' ^ '0' ^ 0x3F = 0x6D.
  ASSERT_EQ(gsm_password::kJapPassword, 0x3C);
  const TBytes ab = scrambled("ab", "10203040", 0x3C);
  EXPECT_EQ(TBytes(ab.begin(), ab.begin() + 2), hex("6C 6D"));

  struct Case {
    const char* name;
    std::uint8_t sub;
    std::uint8_t constant;
    bool twoSlotGsm;  // else Wi-Fi, written to the meter without addressing
    bool readable;
  };
  const Case cases[] = {
      {"JAP", 170, gsm_password::kJapPassword, false, false},
      {"SAP", 172, gsm_password::kSapPassword, false, false},
      {"SAP, readable", 172, gsm_password::kSapPassword, false, true},
      {"APN through the channel", 135, gsm_password::kApnPassword, true, false},
  };
  const std::string password = "Pass-word of 80 characters at most";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModuleConfig module = moduleOf(c.twoSlotGsm ? kModuleGsm : kModuleWifi, "0110");
    module.serial = "5566778899";  // the module's own, used only when it is addressed
    module.gsm.passwordsReadable = c.readable;
    make(c.twoSlotGsm ? twoSlotMeter(module) : meterWith(module));
    const int slot = c.twoSlotGsm ? 1 : 0;
    const std::string key = c.twoSlotGsm ? "55667788" : "10203040";
    const std::string wrongKey = c.twoSlotGsm ? "10203040" : "55667788";
    // The GSM module is addressed through the channel; the Wi-Fi blocks are the meter's.
    const auto send = [&](const TBytes& body) { return c.twoSlotGsm ? askModule(body) : ask(body); };
    if (c.twoSlotGsm) {
      ASSERT_EQ(channel(kChannelSlot1, kChannelModeConfig), kStatusOk);
    }
    ASSERT_EQ(send(concat({{kFnPassword, 0, 0}, ascii("58203146")})).status, kStatusOk);
    const auto writePassword = [&](const TBytes& block) {
      return send(concat({{kFnWrite, kParamBlocks, c.sub}, block})).status;
    };
    ASSERT_EQ(writePassword(scrambled(password, key, c.constant)), kStatusOk);
    EXPECT_EQ(*stored(slot, kParamBlocks, c.sub), textBlock(password, 82));
    EXPECT_EQ(send({kFnRead, kParamBlocks, c.sub, 0, 0}).data, c.readable ? textBlock(password, 82) : TBytes(82, 0));
    // Another device's serial number, or another field's constant, gives something else.
    ASSERT_EQ(writePassword(scrambled(password, wrongKey, c.constant)), kStatusOk);
    EXPECT_NE(*stored(slot, kParamBlocks, c.sub), textBlock(password, 82));
    ASSERT_EQ(writePassword(scrambled(password, key, c.constant ^ 0xFF)), kStatusOk);
    EXPECT_NE(*stored(slot, kParamBlocks, c.sub), textBlock(password, 82));
  }
}

TEST_F(ModuleTest, EthernetAndWifiBlocksTakeExactlyTheirWriteSize) {
  struct Case {
    std::uint8_t code, sub, readSize;
    int writeSize;  // -1: the module's own report, not for writing
  };
  const Case cases[] = {
      {3, 111, 27, 27}, {3, 137, 16, 16}, {3, 155, 16, -1}, {4, 137, 16, 16}, {4, 169, 82, 81},
      {4, 171, 82, 81}, {4, 173, 20, 19}, {4, 174, 24, 23}, {4, 175, 3, 3},   {4, 176, 16, 15},
      {4, 180, 48, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "module " << int(c.code) << " block " << int(c.sub));
    TModuleConfig module = moduleOf(c.code);
    module.net.liveState = false;  // the state blocks read as stored
    make(meterWith(module));
    // The byte after what a write brings is the module's own and stays as it was.
    TBytes before(c.readSize, 0);
    before.back() = 0x5A;
    meter->core().store().set(kParamBlocks, c.sub, before);
    ASSERT_EQ(login(0, "58203146"), kStatusOk);
    EXPECT_EQ(read(kParamBlocks, c.sub).data, before);
    if (c.writeSize < 0) {
      EXPECT_EQ(write(kParamBlocks, c.sub, TBytes(c.readSize, 1)), kStatusNoFunction);
      continue;
    }
    const auto size = static_cast<std::size_t>(c.writeSize);
    EXPECT_EQ(write(kParamBlocks, c.sub, TBytes(size + 1, 1)), kStatusBadData);
    EXPECT_EQ(write(kParamBlocks, c.sub, TBytes(size - 1, 1)), kStatusBadData);
    EXPECT_EQ(read(kParamBlocks, c.sub).data, before);
    ASSERT_EQ(write(kParamBlocks, c.sub, TBytes(size, 0x33)), kStatusOk);
    TBytes expected(size, 0x33);
    if (c.readSize > size) expected.push_back(0x5A);
    EXPECT_EQ(*meter->core().store().find(kParamBlocks, c.sub), expected);
  }
}

TEST_F(ModuleTest, EveryModuleKindTakesTheRestartAndRefusesBlocksItLacks) {
  struct Case {
    std::uint8_t code;
    std::uint8_t lacking;  // a block of another kind
  };
  for (const auto& c : {Case{1, 111}, Case{3, 169}, Case{4, 111}, Case{5, 137}, Case{6, 111}, Case{7, 133}}) {
    SCOPED_TRACE(::testing::Message() << "module " << int(c.code));
    make(meterWith(moduleOf(c.code)));
    EXPECT_EQ(read(kParamBlocks, c.lacking).status, kStatusNoParameter);
    EXPECT_EQ(write(kParamBlocks, 240, {}), kStatusNoAccess);
    ASSERT_EQ(login(1, "58203146"), kStatusOk);
    EXPECT_EQ(write(kParamBlocks, 240, {}), kStatusNoAccess);  // the main password only
    ASSERT_EQ(login(0, "58203146"), kStatusOk);
    EXPECT_EQ(write(kParamBlocks, c.lacking, TBytes(16, 0)), kStatusNoParameter);
    EXPECT_EQ(write(kParamBlocks, 240, {1}), kStatusBadData);
    EXPECT_EQ(read(kParamBlocks, 240).status, kStatusNoFunction);
    EXPECT_EQ(write(kParamBlocks, 240, {}), kStatusOk);
    EXPECT_EQ(meter->core().blockHandler()->restarts(), 1);
    // The module's own controller takes it as well.
    EXPECT_EQ(loginModule(0, "58203146"), kStatusOk);
    EXPECT_EQ(writeModule(kParamBlocks, 240, {}), kStatusOk);
    EXPECT_EQ(meter->module(1)->blockHandler()->restarts(), 1);
  }
}

// On a two-slot meter the GSM module is reached through the channel only, so the blocks
// the meter serves itself are those of the other module.
TEST_F(ModuleTest, TwoSlotMeterServesTheBlocksOfTheModuleWithoutChannel) {
  make(twoSlotMeter(moduleOf(2), moduleOf(4)));
  EXPECT_EQ(read(kParamBlocks, 173).data.size(), 20u);
  EXPECT_EQ(read(kParamBlocks, 133).status, kStatusNoParameter);
  make(twoSlotMeter(moduleOf(3), moduleOf(4)));
  EXPECT_EQ(read(kParamBlocks, 111).data.size(), 27u);
  EXPECT_EQ(read(kParamBlocks, 173).status, kStatusNoParameter);
}
