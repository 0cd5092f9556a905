// The serial interface dialog of the GSM page: the meter's record of the slot and the
// module's own record behind the channel, read into the lists and written back only
// when it changed, with the closing steps that always run.
#include "ExtModFixture.h"
#include "InterfaceDialog.h"

using namespace extmod;
using namespace extmod_test;

namespace {

Bytes record(std::uint16_t baud, std::uint8_t type, std::uint8_t carried, std::uint8_t parity, std::uint8_t stop) {
  return {static_cast<std::uint8_t>(baud), static_cast<std::uint8_t>(baud >> 8), type, carried, parity, stop};
}

std::vector<int> lists(const InterfaceDialogModel& m) {
  return {m.lists.type, m.lists.baud, m.lists.stop, m.lists.parity};
}

// A two-slot meter with a GSM module in slot 1 (its controller answers behind the
// channel) and slot 2 empty.
struct InterfaceFixture : ExtModFixture {
  sim::TVirtualMeter& startTwoSlot(bool refuseChannel = false) {
    auto gsm = module(kModGsm, "1.10");
    gsm.refuseChannel = refuseChannel;
    start("6.10", gsm);
    return *meter;
  }
  Bytes& moduleRecord() { return *meter->module(1)->store().find(23, 1); }
  Bytes& meterRecord(std::uint8_t slot) { return *meter->core().store().find(23, slot); }
  // Function 0x32 requests: (slot or 0xFF back to the meter, mode).
  std::vector<std::pair<int, int>> channelRequests() const {
    std::vector<std::pair<int, int>> r;
    for (const auto& b : bodies)
      if (b[0] == 0x32) r.emplace_back(b[1], b[2]);
    return r;
  }
  using Channel = std::vector<std::pair<int, int>>;
};

}  // namespace

TEST_F(InterfaceFixture, ModuleSideReadsTheModulesOwnRecordThroughTheChannelInMode1) {
  startTwoSlot();
  meter->module(1)->store().set(23, 1, record(19200, 1, 0x44, 2, 2));
  InterfaceDialogModel m(kSideModule, 2, 2);
  ReadInterfaceDialog(dev, m, link);
  EXPECT_EQ(lists(m), (std::vector<int>{1, 7, 1, 2}));
  EXPECT_EQ(requests(0x03), std::vector<std::string>{"23/1"});
  EXPECT_EQ(count(0x21), 1);  // the read went to the module's controller
  // Opened in mode 1, and routed back to the meter at the end.
  EXPECT_EQ(channelRequests(), (Channel{{0xFF, 0}, {2, 1}, {0xFF, 0}}));
  EXPECT_EQ(bodies.back()[0], 0x32);
  EXPECT_FALSE(dev.Connection->ControllerMode);
  EXPECT_EQ(m.channel, 2);
}

TEST_F(InterfaceFixture, MeterSideReadsTheSlotsRecordFromTheMeterAndStillRoutesBack) {
  start("6.10", module(kModRsRf), module(kModGsm, "1.10"));
  meter->core().store().set(23, 3, record(57600, 2, 0, 3, 0));
  InterfaceDialogModel m(kSideMeter, 3, 3);
  m.lists = {0, 0, 0, 0};
  ReadInterfaceDialog(dev, m, link);
  // Values the lists do not hold leave them without selection.
  EXPECT_EQ(lists(m), (std::vector<int>{2, -1, -1, -1}));
  EXPECT_EQ(requests(0x03), std::vector<std::string>{"23/3"});
  EXPECT_EQ(count(0x21), 0);
  // The meter side opens no channel, but ends with the link routed back to the meter
  // while its channel number holds one; once refused, no channel request at all.
  EXPECT_EQ(channelRequests(), (Channel{{0xFF, 0}}));
  bodies.clear();
  m.channel = -1;
  ReadInterfaceDialog(dev, m, link);
  EXPECT_TRUE(channelRequests().empty());
}

// Which record a side writes: the module's own (1), or the meter's record of the slot.
struct WriteCase {
  int side;
  int slot;
  std::uint8_t index;
};

struct InterfaceWrite : InterfaceFixture, ::testing::WithParamInterface<WriteCase> {};

TEST_P(InterfaceWrite, BuildsTheRecordFromTheListsAndWritesOnlyWhenItChanged) {
  const WriteCase c = GetParam();
  // The main passwords are not the default ones, the additional ones are: flags 15 get
  // access with the default additional password and ask nobody.
  auto gsm = module(kModGsm, "1.10");
  gsm.password = "11111111";
  sim::TMeterConfig config;
  config.version = "6.10";
  config.access.password = "11111111";
  config.slots = {gsm, gsm};
  start(config);
  sim::TParamDevice& holder = c.side == kSideModule ? *meter->module(c.slot - 1) : meter->core();
  holder.store().set(23, c.index, record(9600, 1, 0x5A, 0, 1));
  InterfaceDialogModel m(c.side, c.slot, c.slot);
  ReadInterfaceDialog(dev, m, link);

  // Nothing changed: neither a password nor a write.
  bodies.clear();
  EXPECT_FALSE(WriteInterfaceDialog(dev, m, link));
  EXPECT_EQ(requests(0x03), std::vector<std::string>{"23/" + std::to_string(c.index)});
  EXPECT_EQ(count(0x1F), 0);
  EXPECT_EQ(count(0x10), 0);

  // 38400 baud, even parity, 2 stop bits; type and the carried byte as read.
  m.SetBaud(8);
  m.SetParity(2);
  m.SetStop(1);
  bodies.clear();
  EXPECT_TRUE(WriteInterfaceDialog(dev, m, link));
  EXPECT_EQ(*holder.store().find(23, c.index), record(38400, 1, 0x5A, 2, 2));
  EXPECT_EQ(requests(0x10), std::vector<std::string>{"23/" + std::to_string(c.index)});
  // The default main password is refused, the default additional one taken without a
  // prompt (flags 15), and the access ends right after the write.
  std::vector<int> order;
  for (const auto& b : bodies)
    if (b[0] == 0x1F || b[0] == 0x10 || b[0] == 0x20) order.push_back(b[0]);
  EXPECT_EQ(order, (std::vector<int>{0x1F, 0x1F, 0x10, 0x20}));
  EXPECT_EQ(channelRequests().back(), (std::pair<int, int>{0xFF, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sides, InterfaceWrite,
                         ::testing::Values(WriteCase{kSideModule, 2, 1}, WriteCase{kSideModule, 3, 1},
                                           WriteCase{kSideMeter, 2, 2}, WriteCase{kSideMeter, 3, 3}));

TEST_F(InterfaceFixture, ListsWithoutSelectionAreRefusedBeforeTheLineIsTouched) {
  startTwoSlot();
  meter->module(1)->store().set(23, 1, record(9600, 1, 0, 0, 1));
  for (auto [baud, stop, parity] : {std::tuple{-1, 0, 0}, std::tuple{6, -1, 0}, std::tuple{6, 0, -1}}) {
    InterfaceDialogModel m(kSideModule, 2, 2);
    m.SetBaud(baud);
    m.SetStop(stop);
    m.SetParity(parity);
    EXPECT_EQ(error([&] { WriteInterfaceDialog(dev, m, link); }), "Неверные параметры дополнительного интерфейса");
  }
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(moduleRecord(), record(9600, 1, 0, 0, 1));
}

TEST_F(InterfaceFixture, ARefusedChannelIsNeverAskedForAgainAndTheModuleIsStillAddressed) {
  startTwoSlot(true);
  meter->module(1)->store().set(23, 1, record(4800, 0, 0, 1, 1));
  InterfaceDialogModel m(kSideModule, 2, 2);
  ReadInterfaceDialog(dev, m, link);
  EXPECT_EQ(m.channel, -1);
  EXPECT_EQ(channelRequests(), (Channel{{0xFF, 0}, {2, 1}}));  // refused: nothing to close
  EXPECT_EQ(count(0x21), 1);
  EXPECT_EQ(lists(m), (std::vector<int>{0, 5, 0, 1}));  // slot 1's module, addressed without a channel
  bodies.clear();
  m.SetBaud(6);
  EXPECT_TRUE(WriteInterfaceDialog(dev, m, link));
  EXPECT_EQ(moduleRecord(), record(9600, 0, 0, 1, 1));
  EXPECT_TRUE(channelRequests().empty());
}

TEST_F(InterfaceFixture, AFailedReadKeepsTheListsAndTheClosingStepsStillRun) {
  startTwoSlot();
  meter->module(1)->store().set(23, 1, {0x80, 0x25, 1});  // damaged: 3 bytes of 6
  InterfaceDialogModel m(kSideModule, 2, 2);
  m.lists = {1, 6, 0, 0};
  EXPECT_EQ(error([&] { ReadInterfaceDialog(dev, m, link); }), "Блок данных поврежден");
  EXPECT_EQ(lists(m), (std::vector<int>{1, 6, 0, 0}));
  EXPECT_FALSE(dev.Connection->ControllerMode);
  EXPECT_EQ(channelRequests().back(), (std::pair<int, int>{0xFF, 0}));
  EXPECT_FALSE(ui.waitExists());
}

TEST(InterfaceDialog, CaptionsAndRecordIndexBySide) {
  EXPECT_EQ(InterfaceDialogCaption(kSideModule), "Интерфейс модуля");
  EXPECT_EQ(InterfaceDialogCaption(kSideMeter), "Интерфейс счетчика");
  EXPECT_EQ(InterfaceDialogModel(kSideModule, 3, 3).recordIndex(), 1);
  EXPECT_EQ(InterfaceDialogModel(kSideMeter, 3, 3).recordIndex(), 3);
  InterfaceDialogModel m(kSideMeter, 2, 2);
  m.SetBaud(9);  // past "38400"
  m.SetParity(3);
  m.SetStop(2);
  EXPECT_EQ(lists(m), (std::vector<int>{-1, -1, -1, -1}));
}
