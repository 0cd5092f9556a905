// The test window's polling loop against the virtual meter, in process, on a manual
// clock: each pause between cycles moves the module's transmission on by 100 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Device.h"
#include "GsmTestPoll.h"
#include "GsmUnattendedTest.h"
#include "LoopbackPort.h"
#include "ScriptedUi.h"
#include "VirtualLine.h"

using namespace gsm;

namespace {

// The window as the loop sees it: records every view, presses the restart button at a
// chosen cycle and closes once the view satisfies a condition (or after a limit).
struct FakeScreen final : GsmTestScreen {
  std::vector<GsmTestView> views;
  std::optional<InfoItem> info;
  int restartAtCycle = -1;
  int maxCycles = 300;
  std::function<bool(const GsmTestView&)> closeWhen = [](const GsmTestView&) { return false; };

  void Show(const GsmTestView& view) override { views.push_back(view); }
  std::optional<InfoItem> InfoShown() const override { return info; }
  void ProcessEvents() override {}
  bool CloseRequested() const override {
    return int(views.size()) >= maxCycles || closeWhen(views.back());
  }
  bool TakeRestartRequest() override { return int(views.size()) == restartAtCycle; }

  // The successive different values of one field, as the person watching sees them change.
  std::vector<std::string> changes(std::string GsmTestView::*field) const {
    std::vector<std::string> seen;
    for (const auto& v : views)
      if (seen.empty() || seen.back() != v.*field) seen.push_back(v.*field);
    return seen;
  }
};

// One virtual meter on its own line and clock, the device talking to it and the window.
struct Rig {
  sim::TVirtualLine line;
  sim::TManualClock clock;
  TDevice dev;
  sim::TVirtualMeter* meter = nullptr;
  std::vector<Bytes> bodies;  // function, parameter, sub-index, data
  FakeScreen screen;

  sim::TMeterConfig config(const std::string& version, std::uint16_t typeCode = 0x0103) {
    sim::TMeterConfig c;
    c.version = version;
    c.typeCode = typeCode;
    c.slots[0]->gsm.model = "M95FAR02A08";
    c.slots[0]->gsm.signal = "21/7";
    return c;
  }
  void start(const sim::TMeterConfig& c) {
    meter = &line.addMeter(c);
    dev.Connection->Port = std::make_unique<sim::TLoopbackPort>(line, clock);
    dev.Connection->Port->Open();
    dev.Connection->NetAddress = c.address;
    dev.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent) bodies.emplace_back(b + 1, b + n - 2);
    });
  }
  GsmGates gates() {
    auto g = IdentifyForTestWindow(dev);
    EXPECT_TRUE(g.has_value());
    return g.value_or(GsmGates(0, 0));
  }
  // What the page's Special does before it opens the window.
  void startTest(int profile) {
    dev.Authorize(kAuthDefaultMain);
    StartTest(dev, profile);
    dev.CloseAccess();
  }
  GsmOutcome run(bool macro = false) {
    GsmTestPoll poll(dev, gates());
    bodies.clear();
    return RunTestLoop(poll, screen, macro, [this] { clock.advanceMs(100); });
  }
  std::vector<int> subsOf(std::uint8_t function) const {
    std::vector<int> subs;
    for (const auto& b : bodies)
      if (b[0] == function && b[1] == kModuleParam) subs.push_back(b[2]);
    return subs;
  }
};

struct GsmTestPollFixture : Rig, ::testing::Test {
  ScriptedUi ui;
};

bool finished(const GsmTestView& v) { return v.currentCode == "0005" && v.testCode != "0001"; }

}  // namespace

TEST_F(GsmTestPollFixture, ATestTransmissionShowsItsStepsIndicatorsAndResult) {
  start(config("3.71"));
  startTest(0);  // no recipient: the module sends an e-mail
  screen.closeWhen = finished;
  ASSERT_EQ(run(), GsmOutcome::Done);
  ASSERT_LT(screen.views.size(), 300u);

  EXPECT_EQ(screen.changes(&GsmTestView::currentCode),
            (std::vector<std::string>{"0001", "002B", "002D", "0022", "0024", "0028", "002E", "0005"}));
  EXPECT_EQ(screen.changes(&GsmTestView::currentText),
            (std::vector<std::string>{"Ожидание выполнения тестовой посылки", "Настройка конфигурации GPRS",
                                      "Установка профиля GPRS", "Установка адреса SMTP-сервера",
                                      "Установка имени пользователя SMTP-сервера", "Установка адреса получателя",
                                      "Передача сообщения E-Mail", "Готовность"}));
  EXPECT_EQ(screen.changes(&GsmTestView::testCode), (std::vector<std::string>{"0001", "0080"}));
  EXPECT_EQ(screen.views.back().testText, "Успешно выполнено");

  const GsmTestView& during = screen.views.front();
  EXPECT_EQ(during.profileCode, "00");
  EXPECT_EQ(during.profileName, "Профиль 0");
  EXPECT_EQ(during.caption, std::optional<std::string>("Результаты тестов (CSQ=21/7)"));
  EXPECT_EQ(during.csdHint, "M95FAR02A08\n21/7\nLTE (4G)");
  EXPECT_TRUE(during.statePanel);
  EXPECT_EQ(during.indicators.send, IndicatorColor::Aqua);
  EXPECT_EQ(during.indicators.sendCaption, std::optional<std::string>("TEST EMAIL"));
  EXPECT_EQ(screen.views.back().indicators.send, IndicatorColor::ButtonFace);
  EXPECT_FALSE(screen.views.back().indicators.sendCaption.has_value());
  EXPECT_FALSE(during.info.has_value());  // info area closed: nothing read for it
  EXPECT_TRUE(subsOf(0x10).empty());      // watching sends nothing
}

// What each firmware offers: the blocks one cycle reads, the detail after an error code,
// the synchronisation lines and the info item.
TEST_F(GsmTestPollFixture, EachFirmwareReadsWhatItOffers) {
  struct Case {
    std::string version;
    std::uint16_t type;
    std::vector<int> reads;
    std::string testText;
    bool panel;
    bool sync;
    std::string info;
    std::string hint;  // of the "CSD" panel
  };
  const std::string error = "(ОШИБКА) Установка адреса получателя";
  const std::vector<Case> cases{
      {"3.50", 0x0103, {255, 250}, error, false, false, "???", ":("},
      {"3.57", 0x0103, {255, 254, 250}, error + " (3)", false, true, "???", ":("},
      {"3.60", 0x0103, {255, 253, 254, 250}, error + " (3)", true, true, "???", ":("},
      {"3.66", 0x0103, {250, 255, 253, 254, 250}, error + " (3)", true, true, "M95FAR02A08", "M95FAR02A08"},
      {"3.71", 0x0103, {250, 251, 255, 253, 254, 230}, error + " (3)", true, true, "861234567890123", "M95FAR02A08\n21/7\nLTE (4G)"},
      {"1.00", 0x0003, {255, 253, 254, 250}, error + " (3)", true, true, "???", ":("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " type " + std::to_string(c.type));
    auto cfg = config(c.version, c.type);
    cfg.slots[0]->gsm.testResult = {168, 3};
    Rig rig;
    auto& screen = rig.screen;
    rig.start(cfg);
    rig.startTest(1);
    screen.info = c.version == "3.71" ? InfoItem::Imei : InfoItem::Revision;
    screen.closeWhen = finished;
    ASSERT_EQ(rig.run(), GsmOutcome::Done);
    const GsmTestView& last = screen.views.back();
    EXPECT_EQ(last.testCode, "00A8");
    EXPECT_EQ(last.testText, c.testText);
    EXPECT_EQ(last.profileCode, "01");
    EXPECT_EQ(last.statePanel, c.panel);
    EXPECT_EQ(last.info, std::optional<std::string>(c.info));
    // One cycle's reads: those of the last cycle.
    const auto reads = rig.subsOf(0x03);
    const std::vector<int> lastCycle(reads.end() - std::min(reads.size(), c.reads.size()), reads.end());
    EXPECT_EQ(lastCycle, c.reads);
    if (!c.sync) {
      EXPECT_EQ(last.syncCode + last.syncText + last.successCode + last.successText + last.successTime, "-----");
    } else {
      EXPECT_EQ(last.syncCode, "0000");  // no synchronisation has run yet
    }
    EXPECT_EQ(last.csdHint, c.hint);
    EXPECT_EQ(last.caption.has_value(), c.version == "3.71");
  }
}

TEST_F(GsmTestPollFixture, TheRestartButtonSendsOneRestartInsideItsOwnAccess) {
  start(config("3.65"));
  screen.restartAtCycle = 2;
  // Watch until the module is back from the restart.
  screen.closeWhen = [this](const GsmTestView& v) { return screen.views.size() > 3 && v.currentCode == "0005"; };
  ASSERT_EQ(run(), GsmOutcome::Done);
  ASSERT_LT(screen.views.size(), 300u);

  EXPECT_EQ(subsOf(0x10), std::vector<int>{kBlockRestart});
  const auto write = std::find_if(bodies.begin(), bodies.end(), [](const Bytes& b) { return b[0] == 0x10; });
  ASSERT_NE(write + 1, bodies.end());
  EXPECT_EQ((*(write + 1))[0], 0x20);  // the access ends right after the restart
  EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(), [](const Bytes& b) { return b[0] == 0x20; }), 1);

  EXPECT_EQ(screen.changes(&GsmTestView::currentText),
            (std::vector<std::string>{"Готовность", "Перезапуск GSM-модуля", "Готовность"}));
  const auto restarting = std::find_if(screen.views.begin(), screen.views.end(),
                                       [](const GsmTestView& v) { return v.currentCode == "0002"; });
  ASSERT_NE(restarting, screen.views.end());
  EXPECT_EQ(restarting->indicators.panel, IndicatorColor::Red);
  EXPECT_EQ(screen.views.back().indicators.panel, IndicatorColor::ButtonFace);
}

TEST_F(GsmTestPollFixture, FirmwareWithoutTheRestartCommandSendsNothingOnRestart) {
  start(config("3.55"));
  screen.restartAtCycle = 2;
  screen.maxCycles = 4;
  ASSERT_EQ(run(), GsmOutcome::Done);
  for (const auto& b : bodies) EXPECT_EQ(b[0], 0x03) << int(b[0]);
  EXPECT_FALSE(screen.views.back().statePanel);
}

TEST_F(GsmTestPollFixture, AMeterWithoutTheModuleParameterEndsTheLoopWithTheWarning) {
  for (bool macro : {false, true}) {
    SCOPED_TRACE(macro ? "in a macro" : "by hand");
    Rig rig;
    auto cfg = rig.config("3.65");
    cfg.slots = {std::nullopt, std::nullopt};
    rig.start(cfg);
    ui.messages.clear();
    EXPECT_EQ(rig.run(macro), GsmOutcome::NotSupported);
    ASSERT_EQ(ui.messages.size(), macro ? 0u : 1u);
    if (!macro) {
      EXPECT_EQ(ui.messages[0].title, "Предупреждение");
      EXPECT_EQ(ui.messages[0].text, kNotSupportedMessage);
    }
  }
}

TEST_F(GsmTestPollFixture, AMeterThatFallsSilentStopsTheLoopWithTheLinkError) {
  auto cfg = config("3.65");
  cfg.fault.kind = sim::TFault::SilentAfter;
  cfg.fault.count = 2 + 3 * 2;  // identification, then two whole cycles
  start(cfg);
  try {
    run();
    FAIL() << "the loop went on";
  } catch (const TDeviceException&) {
    FAIL() << "a link failure is no device refusal";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Нет связи с электросчетчиком");
  }
  EXPECT_EQ(screen.views.size(), 2u);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(GsmTestPollFixture, ATwoSlotMeterOpensNoWindow) {
  start(config("6.10"));
  EXPECT_FALSE(IdentifyForTestWindow(dev).has_value());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kTwoSlotMessage);
  EXPECT_EQ(bodies.size(), 2u);  // the kind and the firmware, nothing of the module
}

// Unattended, the test transmission is watched on a stream until the module says how it
// ended; nobody is there to close a window.
TEST_F(GsmTestPollFixture, AnUnattendedWatchEndsWithTheModulesVerdictOrTheTimeLimit) {
  struct Case {
    const char* name;
    std::uint8_t result;  // test code the module ends with
    bool module;          // the meter carries the GSM module
    bool started;         // Special sent the test command
    const char* error;    // empty: the watch returns
  };
  const Case cases[] = {
      {"success", 128, true, true, ""},
      {"recipient address refused", 168, true, true,
       "Тестовая передача: 00A8 (ОШИБКА) Установка адреса получателя (3)"},
      // A module that never takes the test up: the code 128 of an earlier test is old news.
      {"never started", 128, true, false, "Тестовая передача не завершилась за 5 с"},
      {"no module", 128, false, true, kNotSupportedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto cfg = rig.config("3.71");
    cfg.slots[0]->gsm.testResult = {c.result, 3};
    if (!c.module) cfg.slots = {std::nullopt, std::nullopt};
    rig.start(cfg);
    if (c.module) {
      rig.startTest(1);  // a finished earlier test: its code stays until the next one
      rig.clock.advanceMs(10'000);
    }
    if (c.started && c.module) rig.startTest(1);
    std::ostringstream out;
    int cycles = 0;
    std::string error;
    try {
      WatchTestUnattended(
          rig.dev, 5, out, [&] { ++cycles, rig.clock.advanceMs(100); }, [&] { return rig.clock.nowUs() / 1000; });
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_LE(cycles, 60);
    if (c.started && c.module) {
      // Each change once, the code first and then its text.
      const std::string lines = out.str();
      EXPECT_EQ(lines.rfind("Состояние: 0001 Ожидание выполнения тестовой посылки\n"
                            "Тест: 0001 Ожидание выполнения тестовой посылки\n"
                            "Состояние: 002B Настройка конфигурации GPRS\n",
                            0),
                0u)
          << lines;
      const std::string last = c.result == 128 ? "Тест: 0080 Успешно выполнено\n"
                                               : "Тест: 00A8 (ОШИБКА) Установка адреса получателя (3)\n";
      EXPECT_EQ(lines.substr(lines.size() - last.size()), last) << lines;
    }
  }
}
