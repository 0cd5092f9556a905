// The modules' living state blocks as the state view polls them: the Ethernet module's
// 69/155, the Wi-Fi module's 69/180 and the GSM module of a two-slot meter behind the
// channel in its state mode. The meter's time is driven by the test.
#include <gtest/gtest.h>

#include <string>

#include "MeterProtocol.h"
#include "ModuleBlocks.h"
#include "ModuleFixture.h"
#include "PasswordScramble.h"
#include "SimTestFrames.h"
#include "StoreDump.h"
#include "VirtualLine.h"

using namespace sim;
using simtest::ascii;
using simtest::concat;
using simtest::hex;
using simtest::moduleOf;
using simtest::meterWith;
using simtest::textBlock;
using simtest::twoSlotMeter;
using simtest::withCrc;

namespace {

constexpr std::uint8_t kClosed = 0, kWaiting = 20, kConnecting = 23, kReceiving = 129, kSending = 131,
                       kDisconnecting = 28;
// What a busy connection goes through, a step each (1 s unless configured).
constexpr std::uint8_t kCycle[] = {kClosed, kWaiting, kConnecting, kReceiving, kSending, kDisconnecting};

std::uint8_t cycleAt(int step) { return kCycle[step % 6]; }

TBytes ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

TBytes slice(const TBytes& bytes, std::size_t from, std::size_t count) {
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Ethernet settings with TCP ports for the connections given (0 = not used).
TBytes ethernetSettings(std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint16_t p4) {
  TBytes block(27, 0);
  const std::uint16_t ports[] = {p1, p2, p3, p4};
  for (std::size_t i = 0; i < 4; ++i) {
    block[18 + 2 * i] = static_cast<std::uint8_t>(ports[i] & 0xFF);
    block[19 + 2 * i] = static_cast<std::uint8_t>(ports[i] >> 8);
  }
  return block;
}

TBytes scrambledJapPassword(const std::string& password, const std::string& serial8) {
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  std::copy(password.begin(), password.end(), block.begin());
  const auto out = gsm_password::Scramble(block, serial8, gsm_password::kJapPassword);
  return TBytes(out.begin(), out.end());
}

// The JAP block as written (19 bytes): static address, mask, gateway, the access point's
// MAC, then bit 0 join and bit 1 DHCP.
TBytes japBlock(std::uint8_t flags) {
  return concat({ip(10, 0, 0, 5), ip(255, 255, 255, 0), ip(10, 0, 0, 1), hex("00 1A 2B 3C 4D 5E"), {flags}});
}

// The SAP block as written (23 bytes): address, mask, gateway, channel, encryption, the
// DHCP range, then bit 0 create.
TBytes sapBlock(const TBytes& address, std::uint8_t flags) {
  const TBytes mask = address == TBytes(4, 0) ? TBytes(4, 0) : ip(255, 255, 255, 0);
  return concat({address, mask, address, {6, 3}, ip(192, 168, 10, 10), ip(192, 168, 10, 50), {flags}});
}

class ModuleStateTest : public simtest::ModuleTest {
 protected:
  TBytes ethernetState() { return state(155, 16); }
  TBytes wifiState() { return state(180, 48); }

  TBytes state(std::uint8_t sub, std::size_t size) {
    const Answer answer = read(kParamBlocks, sub);
    EXPECT_EQ(answer.status, kStatusOk);
    EXPECT_EQ(answer.data.size(), size);
    return answer.data.size() == size ? answer.data : TBytes(size, 0xEE);
  }
};

}  // namespace

// The module is ready at once with the connections its settings use; each used connection
// keeps going through its states, one step a second, the later ones a step ahead.
TEST_F(ModuleStateTest, EthernetModuleIsReadyWithTheConnectionsItsPortsUse) {
  make(meterWith(moduleOf(kModuleEthernet)));
  nowMs = 5000;
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(kParamBlocks, 111, ethernetSettings(502, 0, 503, 0)), kStatusOk);
  // Hand-written: 69/155 right after the settings: ready with connections 1 and 3 in use,
  // connection 1 closed, connection 3 two steps ahead (connecting).
  const auto reply = meter->receive(withCrc(hex("01 03 45 9B 00 00"), false), nowMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(concat({hex("01 83 45 00 55 00 00 17 00"), TBytes(11, 0)}), false));

  for (int step = 0; step < 8; ++step) {
    for (const std::int64_t into : {0, 999}) {
      nowMs = 5000 + step * 1000 + into;
      SCOPED_TRACE(nowMs);
      const TBytes block = ethernetState();
      EXPECT_EQ(block[0], 0x55);
      EXPECT_EQ(block[1], cycleAt(step));
      EXPECT_EQ(block[2], kClosed);  // not in use
      EXPECT_EQ(block[3], cycleAt(step + 2));
      EXPECT_EQ(block[4], kClosed);
    }
  }
  // A fresh module uses no connection at all.
  make(meterWith(moduleOf(kModuleEthernet)));
  EXPECT_EQ(ethernetState(), concat({{0x50}, TBytes(15, 0)}));
}

TEST_F(ModuleStateTest, EthernetRestartShowsFFForItsTimeThenReadyAgain) {
  TModuleConfig ethernet = moduleOf(kModuleEthernet);
  ethernet.gsm.restartMs = 1500;
  make(meterWith(ethernet));
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(kParamBlocks, 111, ethernetSettings(1, 2, 3, 4)), kStatusOk);
  nowMs = 10'400;
  ASSERT_EQ(write(kParamBlocks, 240, {}), kStatusOk);
  for (const std::int64_t at : {10'400, 11'899}) {
    nowMs = at;
    EXPECT_EQ(ethernetState(), concat({{0xFF}, TBytes(15, 0)})) << at;
  }
  // Back up: the connections start over from closed when the restart is done.
  nowMs = 11'900;
  EXPECT_EQ(slice(ethernetState(), 0, 5), (TBytes{0x5F, cycleAt(0), cycleAt(1), cycleAt(2), cycleAt(3)}));
  nowMs = 12'900;
  EXPECT_EQ(slice(ethernetState(), 0, 5), (TBytes{0x5F, cycleAt(1), cycleAt(2), cycleAt(3), cycleAt(4)}));
  EXPECT_EQ(meter->core().blockHandler()->restarts(), 1);
}

TEST_F(ModuleStateTest, EthernetCollisionShowsInPlaceOfReadyEvenAfterARestart) {
  TModuleConfig ethernet = moduleOf(kModuleEthernet);
  ethernet.net.collision = true;
  make(meterWith(ethernet));
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(kParamBlocks, 111, ethernetSettings(502, 0, 0, 0)), kStatusOk);
  for (const std::int64_t at : {0, 1000, 4000}) {
    nowMs = at;
    EXPECT_EQ(ethernetState(), concat({{0xCC}, TBytes(15, 0)})) << at;
  }
  ASSERT_EQ(write(kParamBlocks, 240, {}), kStatusOk);
  EXPECT_EQ(ethernetState()[0], 0xFF);
  nowMs += 3000;
  EXPECT_EQ(ethernetState()[0], 0xCC);
}

// The link to the external access point goes from disconnected through connecting to
// connected when the module is told to join one; the address is the static one, or one
// handed out by the access point's DHCP; a password the access point does not expect
// leaves the link at "wrong password".
TEST_F(ModuleStateTest, WifiJoinsTheExternalAccessPointWhenToldTo) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    const char* expected;  // the password the access point wants; null: any
    const char* typed;
    std::uint8_t state;    // after connecting
    TBytes address;        // address, mask, gateway once connected
  };
  const TBytes none(12, 0);
  const Case cases[] = {
      {"not told to join", 0x00, nullptr, "", 0, none},
      {"static address", 0x01, "right-one", "right-one", 85,
       concat({ip(10, 0, 0, 5), ip(255, 255, 255, 0), ip(10, 0, 0, 1)})},
      {"DHCP", 0x03, nullptr, "anything", 85, concat({ip(192, 168, 1, 100), ip(255, 255, 255, 0), ip(192, 168, 1, 1)})},
      {"wrong password", 0x01, "right-one", "right-two", 50, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModuleConfig wifi = moduleOf(kModuleWifi);
    if (c.expected) wifi.net.japPassword = c.expected;
    make(meterWith(wifi));
    nowMs = 700;
    ASSERT_EQ(login(0, "58203146"), kStatusOk);
    ASSERT_EQ(write(kParamBlocks, 173, japBlock(c.flags)), kStatusOk);
    nowMs = 1000;  // the last of the link's settings: the attempt starts over from here
    ASSERT_EQ(write(kParamBlocks, 170, scrambledJapPassword(c.typed, "10203040")), kStatusOk);
    const bool joining = c.flags & 0x01;
    for (const std::int64_t at : {1000, 2999}) {
      nowMs = at;
      const TBytes block = wifiState();
      EXPECT_EQ(block[12], joining ? 80 : 0) << at;
      EXPECT_EQ(slice(block, 0, 12), none) << at;
    }
    nowMs = 3000;
    const TBytes block = wifiState();
    EXPECT_EQ(block[12], c.state);
    EXPECT_EQ(slice(block, 0, 12), c.address);
    EXPECT_EQ(block[28], c.state == 85 ? 0x51 : 0x50);
  }
}

TEST_F(ModuleStateTest, WifiCreatesItsOwnAccessPointWhenToldTo) {
  struct Case {
    const char* name;
    TBytes address;
    std::uint8_t flags;
    std::uint8_t state;  // after creating
    TBytes shown;        // address, mask, gateway once created
  };
  const Case cases[] = {
      {"not told to create", ip(192, 168, 10, 1), 0x00, 0, TBytes(12, 0)},
      {"its own address", ip(192, 168, 10, 1), 0x01, 85,
       concat({ip(192, 168, 10, 1), ip(255, 255, 255, 0), ip(192, 168, 10, 1)})},
      {"no address given", TBytes(4, 0), 0x01, 85,
       concat({ip(192, 168, 4, 1), ip(255, 255, 255, 0), ip(192, 168, 4, 1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModuleConfig wifi = moduleOf(kModuleWifi);
    wifi.net.joinMs = 500;
    make(meterWith(wifi));
    nowMs = 0;
    ASSERT_EQ(login(0, "58203146"), kStatusOk);
    ASSERT_EQ(write(kParamBlocks, 174, sapBlock(c.address, c.flags)), kStatusOk);
    nowMs = 499;
    TBytes block = wifiState();
    EXPECT_EQ(block[26], c.flags ? 80 : 0);
    EXPECT_EQ(slice(block, 14, 12), TBytes(12, 0));
    nowMs = 500;
    block = wifiState();
    EXPECT_EQ(block[26], c.state);
    EXPECT_EQ(slice(block, 14, 12), c.shown);
    EXPECT_EQ(block[28], c.state == 85 ? 0x52 : 0x50);
    EXPECT_EQ(block[12], 0);  // the other link is not asked for
    // Its hardware addresses, made of the serial number 1020304050.
    EXPECT_EQ(slice(block, 36, 6), hex("02 00 10 20 30 40"));
    EXPECT_EQ(slice(block, 42, 6), hex("02 01 10 20 30 40"));
  }
}

// The TCP server's five connections live once a link is up; a restart goes through its
// nine stages and "done" while the module state is FF, then the links come up again.
TEST_F(ModuleStateTest, WifiConnectionsLiveWhileALinkIsUpAndRestartGoesThroughItsStages) {
  TModuleConfig wifi = moduleOf(kModuleWifi);
  wifi.gsm.restartMs = 1000;
  wifi.net.linkStepMs = 200;
  make(meterWith(wifi));
  ASSERT_EQ(login(0, "58203146"), kStatusOk);
  ASSERT_EQ(write(kParamBlocks, 175, hex("90 1F 00")), kStatusOk);  // server on port 8080
  ASSERT_EQ(write(kParamBlocks, 173, japBlock(0x03)), kStatusOk);
  nowMs = 1999;
  EXPECT_EQ(slice(wifiState(), 28, 6), hex("54 00 00 00 00 00"));  // no link yet
  for (int step = 0; step < 7; ++step) {
    nowMs = 2000 + step * 200;
    const TBytes block = wifiState();
    EXPECT_EQ(block[28], 0x55);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(block[29 + n], cycleAt(step + n)) << "step " << step << " connection " << n + 1;
  }

  nowMs = 10'000;
  ASSERT_EQ(write(kParamBlocks, 240, {}), kStatusOk);
  const std::pair<std::int64_t, std::uint8_t> stages[] = {
      {10'000, 1}, {10'099, 1}, {10'100, 2}, {10'450, 5}, {10'800, 9}, {10'899, 9}, {10'900, 255}, {10'999, 255},
  };
  for (const auto& [at, stage] : stages) {
    nowMs = at;
    const TBytes block = wifiState();
    EXPECT_EQ(block[28], 0xFF) << at;
    EXPECT_EQ(block[35], stage) << at;
    TBytes rest = block;
    rest[28] = rest[35] = 0;
    EXPECT_EQ(rest, TBytes(48, 0)) << at;  // the module is away: no link, no address
  }
  nowMs = 11'000;
  TBytes block = wifiState();
  EXPECT_EQ(block[28], 0x54);
  EXPECT_EQ(block[35], 0);
  EXPECT_EQ(block[12], 80);  // joining again
  nowMs = 13'000;
  block = wifiState();
  EXPECT_EQ(block[12], 85);
  EXPECT_EQ(slice(block, 29, 5), (TBytes{cycleAt(0), cycleAt(1), cycleAt(2), cycleAt(3), cycleAt(4)}));
  EXPECT_EQ(meter->core().blockHandler()->restarts(), 1);
}

// With the living state off the state blocks read as stored (fresh zeros, or loaded), for
// a host that wants one exact state.
TEST_F(ModuleStateTest, FrozenStateBlocksReadAsStored) {
  for (const std::uint8_t code : {kModuleEthernet, kModuleWifi}) {
    TModuleConfig module = moduleOf(code);
    module.net.liveState = false;
    make(meterWith(module));
    const std::uint8_t sub = code == kModuleEthernet ? 155 : 180;
    const std::size_t size = code == kModuleEthernet ? 16 : 48;
    EXPECT_EQ(state(sub, size), TBytes(size, 0));
    TBytes loaded(size, 0);
    loaded[0] = 0x53;
    loaded[1] = kReceiving;
    meter->core().store().set(kParamBlocks, sub, loaded);
    nowMs = 60'000;
    EXPECT_EQ(state(sub, size), loaded);
  }
}

// The GSM module of a two-slot meter, watched through the channel opened in the state
// mode, answers the state view's blocks as the GSM module of an ordinary meter does; a
// restart and a synchronisation through the channel run and are counted.
TEST_F(ModuleStateTest, GsmModuleOfATwoSlotMeterShowsItsStateThroughTheChannel) {
  TModuleConfig gsm = moduleOf(kModuleGsm, "0110");
  gsm.gsm.signal = "23/7";
  gsm.gsm.clockStart = 1717243200;  // 2024-06-01 12:00:00 UTC
  make(twoSlotMeter(moduleOf(kModuleEthernet), gsm));
  // Hand-written: the channel to slot 2 in mode 5, the pre-frame, then 69/253 idle.
  auto reply = meter->receive(withCrc(hex("01 32 03 05 00"), false), nowMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 B2 03 00"), false));
  reply = meter->receive(withCrc(hex("01 21 37 08 24 80"), false), nowMs);
  ASSERT_TRUE(reply);
  reply = meter->receive(withCrc(hex("01 03 45 FD 00 00"), false), nowMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, withCrc(hex("01 83 45 00 00 00"), false));

  const std::pair<std::uint8_t, std::string> texts[] = {
      {250, "M95FAR02A08"}, {230, "861234567890123"}, {231, "250011234567890"}, {232, "8970101234567890123"},
      {251, "23/7"}};
  for (const auto& [sub, shown] : texts) EXPECT_EQ(readModule(kParamBlocks, sub).data, textBlock(shown, shown.size() + 1));
  EXPECT_EQ(readModule(kParamBlocks, 255).data, hex("05 00 00 00 00 00"));
  EXPECT_EQ(readModule(kParamBlocks, 254).data, TBytes(20, 0));

  // The restart: access with the module's password, the command, access closed.
  nowMs = 1000;
  ASSERT_EQ(loginModule(0, "58203146"), kStatusOk);
  ASSERT_EQ(writeModule(kParamBlocks, 240, {}), kStatusOk);
  ASSERT_EQ(askModule({kFnEndAccess, 0, 0}).status, kStatusOk);
  nowMs = 3999;
  EXPECT_EQ(readModule(kParamBlocks, 253).data, hex("04 00"));
  EXPECT_EQ(readModule(kParamBlocks, 255).data, hex("02 00 00 00 00 00"));
  nowMs = 4000;
  EXPECT_EQ(readModule(kParamBlocks, 253).data, hex("00 00"));

  // The synchronisation: 0xCC to 69/254.
  ASSERT_EQ(loginModule(0, "58203146"), kStatusOk);
  ASSERT_EQ(writeModule(kParamBlocks, 254, {0xCC}), kStatusOk);
  EXPECT_EQ(readModule(kParamBlocks, 253).data, hex("40 00"));
  EXPECT_EQ(readModule(kParamBlocks, 255).data, hex("03 00 05 00 00 00"));
  nowMs = 6500;
  EXPECT_EQ(readModule(kParamBlocks, 254).data[0], 101);

  const TBlockHandler* handler = meter->module(2)->blockHandler();
  EXPECT_EQ(handler->restarts(), 1);
  EXPECT_EQ(handler->syncs(), 1);
  // The meter itself has no GSM state: what it serves is the Ethernet module's.
  ASSERT_EQ(channel(kChannelMeter, 0), kStatusOk);
  EXPECT_EQ(read(kParamBlocks, 253).status, kStatusNoParameter);
  EXPECT_EQ(read(kParamBlocks, 155).status, kStatusOk);
}

// A host that watches meter-sim from outside learns the counts from the dump.
TEST(ModuleStateDump, RestartsAndSynchronisationsAreRemarkedPerDevice) {
  TVirtualLine line;
  TModuleConfig gsm = moduleOf(kModuleGsm, "0110");
  TVirtualMeter& meter = line.addMeter(twoSlotMeter(moduleOf(kModuleWifi), gsm));
  const auto send = [&](const TBytes& body) {
    const auto reply = meter.receive(simtest::frameN(1, body));
    return reply && reply->bytes.size() > 3 ? reply->bytes[3] : 0xEE;
  };
  ASSERT_EQ(send({kFnModuleChannel, kChannelSlot2, kChannelModeState, 0}), kStatusOk);
  ASSERT_EQ(send(concat({{kFnPassword, 0, 0}, ascii("58203146")})), kStatusOk);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(send({kFnWrite, kParamBlocks, 254, 0xCC}), kStatusOk);
  ASSERT_EQ(send({kFnWrite, kParamBlocks, 240}), kStatusOk);
  const std::string dump = dumpStores(line);
  EXPECT_NE(dump.find("\n# 1020304050 slot2 restarts 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n# 1020304050 slot2 syncs 2\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("meter syncs"), std::string::npos);
}
