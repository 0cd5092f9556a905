#include "ModuleStateView.h"

#include <utility>

#include "Clock.h"
#include "ExtModExchange.h"
#include "GsmTestPoll.h"
#include "ModuleService.h"
#include "Ui.h"

namespace extmod {

namespace {

constexpr std::uint8_t kBlockSignal = 251;
constexpr std::uint8_t kBlockFlags = 253;
constexpr std::uint8_t kBlockNtpState = 254;
constexpr std::uint8_t kBlockGsmState = 255;
constexpr int kGsmStateSize = 6, kNtpStateSize = 20;
// A module kind with nothing to poll still turns the spinner; it must not spin the CPU.
constexpr int kIdleCyclePauseMs = 100;

void startView(StateView& v) {
  v.running = true;
  v.stop = v.resetRequest = v.syncRequest = false;
}

// The idle look: face-coloured lamps without hints, no spinner.
void endView(StateView& v) {
  v.running = false;
  v.spinnerText.clear();
  v.gsm = GsmLamps{};
  v.ethernet = EthernetState{};
  v.wifi.module = v.wifi.jap = v.wifi.sap = Lamp{};
  v.wifi.links.fill(Lamp{});
}

bool pollsGsm(const ExtModModel& m) { return m.moduleCode == kModGsm && m.twoSlot; }

// The requests the buttons left: each is served once.
bool serveRestart(TDevice& d, ExtModModel& m) {
  if (!std::exchange(m.view.resetRequest, false)) return false;
  SendRestart(d, m);
  return true;
}

bool serveSync(TDevice& d, ExtModModel& m) {
  if (!std::exchange(m.view.syncRequest, false)) return false;
  SendTimeSync(d, m);
  return true;
}

// The identity item is a courtesy: when it cannot be read it says so and the view goes on.
void readInfo(TDevice& d, StateView& v) {
  const int item = v.infoIndex;
  const std::uint8_t block = InfoItemBlock(item);
  std::string text;
  if (block != 0) {
    try {
      text = InfoText(ReadBlock(d, kParamModule, block));
    } catch (const std::exception&) {
      text = gsm::kInfoUnreadable;
    }
  }
  // Another item chosen while this one was read: the next cycle reads that one.
  if (v.infoIndex == item) v.info = text;
}

void pollGsm(TDevice& d, ExtModModel& m, TStateViewScreen& screen) {
  StateView& v = m.view;
  readInfo(d, v);
  m.status = SignalStatusText(ReadBlock(d, kParamModule, kBlockSignal));
  const Bytes state = ReadBlock(d, kParamModule, kBlockGsmState, kGsmStateSize);
  const Bytes flags = ReadBlock(d, kParamModule, kBlockFlags, 1);
  const Bytes ntp = ReadBlock(d, kParamModule, kBlockNtpState, kNtpStateSize);
  screen.Pause(kGsmCyclePauseMs);
  v.gsm = GsmLampsFor(flags[0]);
  v.gsmState = StateCodeText(state[0]);
  v.ntpState = StateCodeText(ntp[0]);
  v.ntpLast = CorrectionStampsText(ntp);
}

void pollModule(TDevice& d, ExtModModel& m, TStateViewScreen& screen) {
  StateView& v = m.view;
  switch (m.moduleCode) {
    case kModEthernet:
      v.ethernet = DecodeEthernetState(ReadBlock(d, kParamModule, kBlockEthState));
      return;
    case kModWifi:
      v.wifi = DecodeWifiState(ReadBlock(d, kParamModule, kBlockWifiState));
      return;
    default:
      if (pollsGsm(m)) return pollGsm(d, m, screen);
      screen.Pause(kIdleCyclePauseMs);
  }
}

void cycle(TDevice& d, ExtModModel& m, TStateViewScreen& screen) {
  StateView& v = m.view;
  v.spinnerText = SpinnerText(v.spinner++);
  screen.Show();
  screen.ProcessEvents();
  // Restart before synchronisation, one of them a cycle; a cycle that serves a request
  // reads nothing: the module has just been told to act.
  if (!serveRestart(d, m) && !serveSync(d, m)) pollModule(d, m, screen);
  screen.Show();
}

}  // namespace

void TStateViewScreen::ProcessEvents() { ui().processEvents(); }

void TStateViewScreen::Pause(int ms) {
  const std::int64_t until = monotonicMs() + ms;
  while (monotonicMs() < until) {
    ProcessEvents();
    sleepMs(1);
  }
}

void RunStateView(TDevice& d, ExtModModel& m, const TModuleLink& link, TStateViewScreen& screen) {
  StateView& v = m.view;
  startView(v);
  screen.Show();
  try {
    RunInEnvelope(
        d, m, link, kChannelState,
        [&] {
          while (!v.stop) cycle(d, m, screen);
          // Pressed in the cycle the stop came in: the person asked for it, it is sent.
          serveRestart(d, m);
          serveSync(d, m);
        },
        WaitWindow::Hidden);
  } catch (...) {
    v.stop = true;
    endView(v);
    throw;
  }
  endView(v);
}

void SelectInfoItem(ExtModModel& m, int index) {
  m.view.infoIndex = index;
  m.view.info.clear();
}

}  // namespace extmod
