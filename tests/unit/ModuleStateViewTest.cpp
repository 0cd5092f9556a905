// The state view's loop against the virtual meter in process: what it shows of the
// module's living state, the restart and synchronisation requests the buttons leave,
// how it ends on a stop and on a failure; and the service buttons outside the view.
#include "ExtModFixture.h"
#include "ModuleService.h"
#include "ModuleStateView.h"

using namespace extmod;
using namespace extmod_test;
using C = LampColour;

namespace {

// The dialog as the loop sees it: the person's clicks happen when the loop lets events
// through (atEvents) or right after a cycle's requests (atCycleEnd); what the dialog
// shows is kept at the end of every cycle.
struct ViewScreen : TStateViewScreen {
  ExtModModel* model = nullptr;
  sim::TManualClock* clock = nullptr;
  int cycle = 0;
  bool inCycle = false;
  std::function<void(int)> atEvents, atCycleEnd;
  std::vector<StateView> ends;
  std::vector<int> pauses;

  void Show() override {
    if (!inCycle) return;
    inCycle = false;
    ends.push_back(model->view);
    if (atCycleEnd) atCycleEnd(cycle);
  }
  void ProcessEvents() override {
    ++cycle;
    inCycle = true;
    if (cycle > 1000) {
      ADD_FAILURE() << "the view did not stop";
      model->view.stop = true;
    }
    if (atEvents) atEvents(cycle);
  }
  void Pause(int ms) override {
    pauses.push_back(ms);
    if (clock) clock->advanceMs(ms);
  }
};

struct StateViewFixture : ExtModFixture {
  ViewScreen screen;

  // A module whose state blocks say what the test stores in them.
  static sim::TModuleConfig scripted(std::uint8_t code) {
    sim::TModuleConfig m = module(code);
    m.net.liveState = false;
    return m;
  }

  void openView(int slot = 1) {
    open(slot);
    screen.model = &*model;
    screen.clock = dynamic_cast<sim::TManualClock*>(&port().clock());
  }
  sim::TLoopbackPort& port() const { return static_cast<sim::TLoopbackPort&>(*dev.Connection->Port); }
  void view() { RunStateView(dev, *model, link, screen); }
  void stopAt(int cycle, const std::function<void(int)>& also = {}) {
    screen.atEvents = [this, cycle, also](int c) {
      if (also) also(c);
      if (c == cycle) model->view.stop = true;
    };
  }
  // Function 0x32 requests: parameter (slot, or 0xFF back to the meter) and mode.
  std::vector<std::pair<int, int>> channelRequests() const {
    std::vector<std::pair<int, int>> r;
    for (const auto& b : bodies)
      if (b[0] == 0x32) r.emplace_back(b[1], b[2]);
    return r;
  }
  // The function codes around every write of 69/sub: the access obtained for it and
  // ended right after it (the pre-frames that address the module left out).
  void expectOwnAccessAround(std::uint8_t sub) const {
    std::vector<Bytes> frames;
    std::copy_if(bodies.begin(), bodies.end(), std::back_inserter(frames), [](const Bytes& b) { return b[0] != 0x21; });
    int writes = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i][0] != 0x10 || frames[i][1] != 69 || frames[i][2] != sub) continue;
      ++writes;
      ASSERT_GE(i, 1u);
      ASSERT_LT(i + 1, frames.size());
      EXPECT_EQ(frames[i - 1][0], 0x1F) << "password before 69/" << int(sub);
      EXPECT_EQ(frames[i + 1][0], 0x20) << "access ended after 69/" << int(sub);
    }
    EXPECT_GT(writes, 0);
  }
  void expectIdleAfterTheView() const {
    const StateView& v = model->view;
    EXPECT_FALSE(v.running);
    EXPECT_EQ(v.spinnerText, "");
    EXPECT_EQ(v.ethernet, EthernetState{});
    EXPECT_EQ(v.gsm, GsmLamps{});
    for (const Lamp& l : {v.wifi.module, v.wifi.jap, v.wifi.sap}) EXPECT_EQ(l, Lamp{});
    EXPECT_FALSE(port().isOpen());
    EXPECT_FALSE(dev.Connection->ControllerMode);
    EXPECT_EQ(model->accessMemo, 0u);
  }
};

// A GSM module whose blocks are what the test stores, and which has no IMSI.
struct WithoutImsi : sim::TBlockHandler {
  std::optional<sim::TBlockAnswer> read(sim::TParamStore&, std::uint8_t sub, std::int64_t) override {
    if (sub == 231) return sim::TBlockAnswer{2, {}};
    return std::nullopt;
  }
  std::optional<std::uint8_t> write(sim::TParamStore&, std::uint8_t, const Bytes&, std::int64_t) override {
    return std::nullopt;
  }
};

Bytes wifiState(std::uint8_t module, std::uint8_t stage, std::uint8_t jap, std::uint8_t sap, const Bytes& ip = {}) {
  Bytes b(48, 0);
  std::copy(ip.begin(), ip.end(), b.begin());
  b[12] = jap;
  b[26] = sap;
  b[28] = module;
  b[35] = stage;
  return b;
}

}  // namespace

TEST_F(StateViewFixture, EthernetViewShowsEveryStateTheModuleGoesThrough) {
  start("3.65", scripted(kModEthernet));
  openView();
  const std::vector<Bytes> states{
      {0xFF, 0, 0, 0, 0}, {0x51, 20, 0, 0, 0}, {0x51, 23, 0, 0, 0}, {0x53, 129, 131, 0, 0}, {0xCC, 129, 0, 0, 0}};
  stopAt(5, [&](int c) { seed(69, 155, states[static_cast<std::size_t>(c - 1)]); });
  view();

  ASSERT_EQ(screen.ends.size(), 5u);
  const auto& e = screen.ends;
  EXPECT_EQ(e[0].ethernet.module, (Lamp{C::Red, "Перезапуск"}));
  EXPECT_EQ(e[1].ethernet.module, (Lamp{C::Lime, "Готовность"}));
  EXPECT_EQ(e[1].ethernet.links[0], (Lamp{C::Yellow, "Ожидание"}));
  EXPECT_EQ(e[1].ethernet.links[1], (Lamp{C::White, "Не используется"}));
  EXPECT_EQ(e[2].ethernet.links[0], (Lamp{C::Lime, "Соединение"}));
  EXPECT_EQ(e[3].ethernet.links[1], (Lamp{C::Fuchsia, "Передача"}));
  EXPECT_EQ(e[4].ethernet.module, (Lamp{C::Green, "Коллизия"}));
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_TRUE(e[i].running);
    EXPECT_EQ(e[i].spinnerText, SpinnerText(static_cast<std::uint8_t>(i)));
  }
  // One read a cycle, no pause, no channel, one connection for the whole view.
  EXPECT_EQ(requests(0x03), std::vector<std::string>(5, "69/155"));
  EXPECT_TRUE(screen.pauses.empty());
  EXPECT_EQ(count(0x32), 0);
  EXPECT_EQ(opens, 1);
  expectIdleAfterTheView();
  // The spinner goes on where it stopped next time.
  screen.cycle = 0;
  screen.ends.clear();
  stopAt(1);
  view();
  EXPECT_EQ(screen.ends.at(0).spinnerText, SpinnerText(5));
}

TEST_F(StateViewFixture, WifiViewShowsTheLinksAndTheirCurrentAddresses) {
  start("3.65", scripted(kModWifi));
  openView();
  Bytes joined = wifiState(0x5B, 0, 85, 85, {192, 168, 0, 17, 255, 255, 255, 0, 192, 168, 0, 1});
  joined[29] = 20;
  joined[33] = 129;
  const std::vector<Bytes> states{wifiState(0xFF, 7, 80, 0), wifiState(0x50, 255, 50, 80), joined};
  stopAt(3, [&](int c) { seed(69, 180, states[static_cast<std::size_t>(c - 1)]); });
  view();

  ASSERT_EQ(screen.ends.size(), 3u);
  const auto& e = screen.ends;
  EXPECT_EQ(e[0].wifi.module, (Lamp{C::Red, "Перезапуск (Подключение к внешней точке)"}));
  EXPECT_EQ(e[0].wifi.jap, (Lamp{C::Yellow, "Подключение..."}));
  EXPECT_EQ(e[0].wifi.sap, (Lamp{C::Cream, "Отключено"}));
  EXPECT_EQ(e[1].wifi.module, (Lamp{C::Lime, "Готовность"}));
  EXPECT_EQ(e[1].wifi.jap, (Lamp{C::Red, "Неверный пароль"}));
  EXPECT_EQ(e[1].wifi.sap, (Lamp{C::Yellow, "Создание..."}));
  EXPECT_EQ(e[1].wifi.japNow.ip, "0.0.0.0");
  EXPECT_EQ(e[2].wifi.jap, (Lamp{C::Lime, "Подключено"}));
  EXPECT_EQ(e[2].wifi.sap, (Lamp{C::Lime, "Создано"}));
  EXPECT_EQ(e[2].wifi.japNow, (CurrentParameters{"192.168.0.17", "255.255.255.0", "192.168.0.1", "00:00:00:00:00:00"}));
  EXPECT_EQ(e[2].wifi.links[0], (Lamp{C::Yellow, "Ожидание"}));
  EXPECT_EQ(e[2].wifi.links[4], (Lamp{C::Aqua, "Прием"}));
  EXPECT_EQ(requests(0x03), std::vector<std::string>(3, "69/180"));
  expectIdleAfterTheView();
}

// The GSM module of a two-slot meter, through the channel opened for the view (mode 5),
// with its own living state: a synchronisation runs and corrects the clock, a restart
// takes the module away.
TEST_F(StateViewFixture, GsmViewOfATwoSlotMeterFollowsTheModuleThroughItsChannel) {
  auto gsm = module(kModGsm, "1.10");
  gsm.gsm.signal = "23/7";
  gsm.gsm.clockStart = 1709175845;  // 2024-02-29 03:04:05 UTC
  start("6.10", gsm);
  openView();
  int syncedAt = 0, restartedAt = 0;
  std::vector<int> channelModes;
  screen.atEvents = [&](int c) {
    channelModes.push_back(meter->channelMode());
    if (c == 2) SelectInfoItem(*model, 2);  // IMEI
    if (c == 3) {
      EXPECT_EQ(PressSync(*model), ServiceAction::Queued);
    }
    if (!syncedAt && c > 3 && model->view.ntpState.rfind("0065", 0) == 0) syncedAt = c;
    if (syncedAt && c == syncedAt + 1) {
      EXPECT_EQ(PressRestart(*model), ServiceAction::Queued);
    }
    if (!restartedAt && syncedAt && model->view.gsm.csd.colour == C::Red) restartedAt = c;
    if (restartedAt || c == 60) model->view.stop = true;
  };
  view();

  ASSERT_GT(syncedAt, 3) << "the synchronisation never showed";
  ASSERT_GT(restartedAt, syncedAt) << "the restart never showed";
  const auto& e = screen.ends;
  EXPECT_EQ(e[0].gsmState, "0005 - Готовность");
  EXPECT_EQ(e[0].info, "");
  EXPECT_EQ(e[1].info, "861234567890123");
  EXPECT_EQ(model->status, " CSQ=23/7 - LTE (4G)");
  const StateView& synced = e[static_cast<std::size_t>(syncedAt - 2)];
  EXPECT_EQ(synced.ntpState, "0065 - Время скорректировано успешно");
  EXPECT_EQ(synced.ntpLast.size(), std::string("[29-02-2024 03:04:05]  =>  [29-02-2024 03:04:05]").size());
  EXPECT_EQ(synced.ntpLast.find("-02-2024 03:04:"), 3u);
  const StateView& restarting = e[static_cast<std::size_t>(restartedAt - 2)];
  EXPECT_EQ(restarting.gsm.tcp, (Lamp{C::Red, "Перезапуск модуля"}));
  EXPECT_EQ(restarting.gsmState, "0002 - Перезапуск GSM-модуля");

  // Cycle 1 polls without an info item, cycle 2 with IMEI, cycle 3 only synchronises.
  const auto reads = requests(0x03);
  ASSERT_GE(reads.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 9),
            (std::vector<std::string>{"69/251", "69/255", "69/253", "69/254", "69/230", "69/251", "69/255", "69/253",
                                      "69/254"}));
  EXPECT_EQ(writesOf(69, 254), std::vector<Bytes>{{0xCC}});
  EXPECT_EQ(writesOf(69, 240).size(), 1u);
  expectOwnAccessAround(254);
  expectOwnAccessAround(240);
  EXPECT_EQ(channelModes.front(), 5);
  EXPECT_EQ(channelRequests(), (std::vector<std::pair<int, int>>{{0xFF, 0}, {2, 5}, {0xFF, 0}}));
  EXPECT_EQ(screen.pauses, std::vector<int>(screen.pauses.size(), kGsmCyclePauseMs));
  EXPECT_EQ(static_cast<int>(screen.pauses.size()), screen.cycle - 2);  // the two command cycles do not pause
  expectIdleAfterTheView();
}

TEST_F(StateViewFixture, RestartPressedTwiceInOneCycleIsSentOnceAndInTwoCyclesTwice) {
  start("3.65", module(kModEthernet));
  openView();
  stopAt(6, [&](int c) {
    if (c == 2) {
      EXPECT_EQ(PressRestart(*model), ServiceAction::Queued);
      EXPECT_EQ(PressRestart(*model), ServiceAction::Queued);
    }
    if (c == 4 || c == 5) PressRestart(*model);
  });
  view();
  EXPECT_EQ(writesOf(69, 240).size(), 3u);
  EXPECT_EQ(meter->core().blockHandler()->restarts(), 3);
  expectOwnAccessAround(240);
  // A cycle that sends the restart reads nothing.
  EXPECT_EQ(requests(0x03).size(), 3u);
  EXPECT_EQ(requests(0x10), std::vector<std::string>(3, "69/240"));
}

TEST_F(StateViewFixture, RestartIsServedBeforeSynchronisationEachInItsOwnCycle) {
  start("6.10", module(kModGsm, "1.10"));
  openView();
  stopAt(3, [&](int c) {
    if (c == 1) {
      PressSync(*model);
      PressRestart(*model);
    }
  });
  view();
  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/240", "69/254"}));
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"69/251", "69/255", "69/253", "69/254"}));
  EXPECT_FALSE(model->view.resetRequest || model->view.syncRequest);
}

// The person pressed "Перезапуск" and then let the button up before the next cycle: the
// restart asked for is still sent, once, before the view closes the link.
TEST_F(StateViewFixture, ARequestLeftWhenTheViewStopsIsStillSent) {
  start("3.65", module(kModEthernet));
  openView();
  screen.atCycleEnd = [&](int c) {
    if (c != 2) return;
    PressRestart(*model);
    model->view.stop = true;
  };
  view();
  EXPECT_EQ(requests(0x03), std::vector<std::string>(2, "69/155"));
  EXPECT_EQ(requests(0x10), std::vector<std::string>{"69/240"});
  EXPECT_EQ(screen.cycle, 2);
  expectIdleAfterTheView();
}

TEST_F(StateViewFixture, ALineFailureEndsTheViewWithItsMessageAndTheLinkClosed) {
  start("3.65", module(kModEthernet));
  openView();
  screen.atEvents = [&](int c) {
    if (c == 3) meter->setFault({sim::TFault::Silent});
  };
  EXPECT_EQ(error([&] { view(); }), "Нет связи с электросчетчиком");
  EXPECT_EQ(screen.ends.size(), 2u);
  EXPECT_TRUE(model->view.stop);
  expectIdleAfterTheView();
}

// A damaged GSM block ends the view too; the channel is routed back to the meter and the
// module is no longer addressed.
TEST_F(StateViewFixture, ADamagedGsmBlockEndsTheViewAndClosesTheChannel) {
  start("6.10", module(kModGsm, "1.10"));
  openView();
  meter->module(1)->setBlockHandler(nullptr);
  seed(69, 251, {'9'});
  seed(69, 255, {5, 0, 0, 0, 0});  // one byte short
  seed(69, 253, {0});
  seed(69, 254, Bytes(20, 0));
  EXPECT_EQ(error([&] { view(); }), "Блок данных поврежден");
  EXPECT_EQ(channelRequests(), (std::vector<std::pair<int, int>>{{0xFF, 0}, {2, 5}, {0xFF, 0}}));
  EXPECT_EQ(meter->channel(), 0);
  expectIdleAfterTheView();
}

TEST_F(StateViewFixture, AnUnreadableInfoItemShowsQuestionMarksAndTheViewGoesOn) {
  start("6.10", module(kModGsm, "1.10"));
  openView();
  meter->module(1)->setBlockHandler(std::make_unique<WithoutImsi>());
  seed(69, 251, {});
  seed(69, 255, {0xA8, 0, 0, 0, 0, 0});
  seed(69, 253, {0x0B});
  seed(69, 254, Bytes(20, 0));
  stopAt(2, [&](int c) {
    if (c == 1) SelectInfoItem(*model, 3);
  });
  view();
  ASSERT_EQ(screen.ends.size(), 2u);
  for (const StateView& v : screen.ends) {
    EXPECT_EQ(v.info, "???");
    EXPECT_EQ(v.gsmState, "00A8 - (ОШИБКА) Установка адреса получателя");
    EXPECT_EQ(v.gsm.csd, (Lamp{C::Yellow, "Ожидание входящего модемного соединения"}));
    EXPECT_EQ(v.gsm.tcp, (Lamp{C::Lime, "Входящее TCP соединение"}));
  }
  EXPECT_EQ(model->status, " CSQ=");
  EXPECT_EQ(count(0x03), 10);
}

TEST_F(StateViewFixture, AConnectionThatCannotBeOpenedEndsTheView) {
  start("3.65", module(kModEthernet));
  openView();
  const TModuleLink broken([](TDevice&) -> void { throw std::runtime_error("Нет соединения TCP: meter:4001"); });
  EXPECT_EQ(error([&] { RunStateView(dev, *model, broken, screen); }), "Нет соединения TCP: meter:4001");
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(screen.cycle, 0);
  EXPECT_TRUE(model->view.stop);
  expectIdleAfterTheView();
}

// ---- the service buttons outside the view ----

TEST_F(StateViewFixture, ServiceButtonsFollowTheModuleKind) {
  struct Case {
    std::uint8_t code;
    std::string version;
    ServiceAction restart, sync;
  };
  const Case cases[] = {
      {kModEthernet, "3.65", ServiceAction::Run, ServiceAction::Nothing},
      {kModWifi, "3.65", ServiceAction::Run, ServiceAction::Nothing},
      {kModGsm, "6.10", ServiceAction::Run, ServiceAction::Run},
      {kModGsm, "3.65", ServiceAction::Nothing, ServiceAction::Nothing},  // configured on the GSM page
      {kModRsRf, "3.65", ServiceAction::Nothing, ServiceAction::Nothing},
      {kModNbIot, "6.10", ServiceAction::Nothing, ServiceAction::Nothing},
  };
  for (const Case& c : cases) {
    extmod::DialogInputs in;
    in.descriptor.bytes[12] = in.descriptor.bytes[13] = c.code;
    in.meterFirmware = sim::firmwareNumber(c.version);
    ExtModModel m(in);
    EXPECT_EQ(PressRestart(m), c.restart) << int(c.code) << " " << c.version;
    EXPECT_EQ(PressSync(m), c.sync) << int(c.code) << " " << c.version;
    EXPECT_FALSE(m.view.resetRequest || m.view.syncRequest);
    m.view.running = true;
    EXPECT_EQ(PressRestart(m) == ServiceAction::Queued, c.restart == ServiceAction::Run);
    EXPECT_EQ(PressSync(m) == ServiceAction::Queued, c.sync == ServiceAction::Run);
    EXPECT_EQ(m.view.resetRequest, c.restart == ServiceAction::Run);
    EXPECT_EQ(m.view.syncRequest, c.sync == ServiceAction::Run);
  }
}

TEST_F(StateViewFixture, RestartOfAnEthernetModuleHasItsOwnAccess) {
  start("3.65", module(kModEthernet));
  open();
  RestartModule(dev, *model, link);
  EXPECT_EQ(requests(0x10), std::vector<std::string>{"69/240"});
  expectOwnAccessAround(240);
  EXPECT_EQ(count(0x32), 0);
  EXPECT_EQ(meter->core().blockHandler()->restarts(), 1);
  EXPECT_FALSE(port().isOpen());
}

TEST_F(StateViewFixture, TwoSlotGsmRestartSynchronisationAndPasswordGoThroughTheChannel) {
  start("6.10", module(kModGsm, "1.10"));
  open();
  RestartModule(dev, *model, link);
  SyncModuleTime(dev, *model, link);
  ui.newPasswords.push_back(PasswordChange{"12345678", 0});
  ChangeModulePassword(dev, *model, link);

  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/240", "69/254", "37/0"}));
  EXPECT_EQ(writesOf(69, 254), std::vector<Bytes>{{0xCC}});
  expectOwnAccessAround(240);
  expectOwnAccessAround(254);
  EXPECT_EQ(channelRequests(), (std::vector<std::pair<int, int>>{
                                   {0xFF, 0}, {2, 2}, {0xFF, 0}, {0xFF, 0}, {2, 2}, {0xFF, 0}, {0xFF, 0}, {2, 2}, {0xFF, 0}}));
  EXPECT_EQ(meter->module(1)->blockHandler()->restarts(), 1);
  // The module's controller took the new password; the meter kept its own.
  EXPECT_EQ(ui.passwordPrompts, std::vector<std::string>{"Изменение пароля контроллера"});
  EXPECT_EQ(meter->module(1)->password(0), "12345678");
  EXPECT_EQ(meter->core().password(0), "58203146");
  EXPECT_FALSE(port().isOpen());
  EXPECT_FALSE(dev.Connection->ControllerMode);
}
