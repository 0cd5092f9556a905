/*
 * Reads the module's state blocks of parameter 69 once per cycle, turns them into a GsmTestView of
 * codes and texts, and runs the loop that keeps showing such views. Cycle reads the model and
 * signal texts only when the firmware gates offer them, always reads block 255, and reads the
 * flags block and the sync block each behind its own gate. An open info area adds one identity
 * block. RunTestLoop repeats Cycle, Show, event processing, the restart request and the pause. A
 * device error with code 2 ends it as NotSupported; any other failure dismisses the screen and
 * propagates.
 */
#include "GsmTestPoll.h"

#include <chrono>
#include <thread>

#include "DeviceException.h"
#include "Ui.h"

namespace gsm {

// Revision has no block of its own and falls through to the model block 250, as would any value
// outside the enum.
std::uint8_t InfoBlock(InfoItem item) {
  switch (item) {
    case InfoItem::Imei: return kBlockImei;
    case InfoItem::Imsi: return kBlockImsi;
    case InfoItem::Ccid: return kBlockCcid;
    case InfoItem::Revision: break;
  }
  return kBlockModel;
}

// The modem texts are a courtesy: a modem that has not answered the module yet leaves
// them unreadable, and that must not stop the state from being shown.
std::optional<std::string> GsmTestPoll::readText(std::uint8_t block) {
  // Any std::exception from the read or from the decode becomes an empty result, so an unanswered
  // modem only blanks its text.
  try {
    dev_.ReadParam(kModuleParam, block);
    return DecodePlainText(dev_.AnswerData, dev_.DataLength());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

GsmTestView GsmTestPoll::Cycle(std::optional<InfoItem> info) {
  GsmTestView v;
  std::optional<std::string> model, signal;
  // Each text stays empty when its gate is off or its read failed; the caption is set only from a
  // signal report that was read, otherwise the window keeps its caption.
  if (gates_(GsmFeature::ModelCheck)) model = readText(kBlockModel);
  if (gates_(GsmFeature::RadioTechnology)) {
    signal = readText(kBlockSignal);
    if (signal) v.caption = SignalCaption(*signal);
  }
  v.csdHint = ModemInformation(model, signal);

  // The operation state exists on every firmware; only the flags and the restart
  // command came later.
  dev_.ReadParam(kModuleParam, kBlockOperationState);
  const GsmStateRecord state = DecodeStateRecord(dev_.AnswerData, dev_.DataLength());
  v.state = state;
  v.statePanel = gates_(GsmFeature::StatePanel);
  if (v.statePanel) {
    dev_.ReadParam(kModuleParam, kBlockStateFlags);
    // Without the state panel, indicators keep their default value and the window is told not to
    // offer them.
    v.indicators = IndicatorsFor(DecodeStatusFlags(dev_.AnswerData, dev_.DataLength()));
  }

  v.profileCode = Hex2(state.profile);
  v.profileName = ProfileName(state.profile);
  v.currentCode = Hex4(state.operation);
  v.currentText = GsmCodeText(state.operation);
  v.testCode = Hex4(state.test);
  // TestCodeText gets the whole record; the gate decides whether the detail word enters the text.
  v.testText = TestCodeText(state, gates_(GsmFeature::TestDetail));

  if (gates_(GsmFeature::TimeSync)) {
    dev_.ReadParam(kModuleParam, kBlockSyncState);
    const NtpStateBlock sync = DecodeNtpState(dev_.AnswerData, dev_.DataLength());
    v.syncCode = Hex4(sync.lastAttempt);
    v.syncText = SyncAttemptText(sync);
    v.successCode = Hex4(sync.lastSuccess);
    v.successText = GsmCodeText(sync.lastSuccess);
    v.successTime = CorrectionText(sync);
  } else {
    // Without time sync all five sync fields show "-".
    v.syncCode = v.syncText = v.successCode = v.successText = v.successTime = kNoSync;
  }

  if (info) v.info = readText(InfoBlock(*info)).value_or(kInfoUnreadable);
  return v;
}

void GsmTestPoll::Restart() { RestartWithAccess(dev_, gates_); }

std::optional<GsmGates> IdentifyForTestWindow(TDevice& device) {
  const int kind = device.GetDeviceType();
  const GsmGates gates(kind, device.ReadSoftwareVersion());
  if (!gates(GsmFeature::Page)) {
    ui().message(MessageIcon::Warning, kWarningCaption, kTwoSlotMessage, MessageButtons::Ok, MessageAnswer::Ok);
    return std::nullopt;
  }
  return gates;
}

// Close is checked before the restart request, so a close and a restart seen in the same cycle end
// the loop without restarting.
GsmOutcome RunTestLoop(GsmTestPoll& poll, GsmTestScreen& screen, bool macroRunning,
                       const std::function<void()>& pause) {
  try {
    for (;;) {
      screen.Show(poll.Cycle(screen.InfoShown()));
      screen.ProcessEvents();
      if (screen.CloseRequested()) return GsmOutcome::Done;
      if (screen.TakeRestartRequest()) poll.Restart();
      // Show may throw, as the console screen does; that exception lands in the catch-all, which
      // dismisses the screen and rethrows.
      pause();
    }
  } catch (const TDeviceException& e) {
    screen.Dismiss();
    // Only device code 2 means the meter lacks the module parameter; every other device code is
    // rethrown after the screen is gone.
    if (e.Code != 2) throw;
    if (!macroRunning)
      ui().message(MessageIcon::Warning, kWarningCaption, kNotSupportedMessage, MessageButtons::Ok, MessageAnswer::Ok);
    return GsmOutcome::NotSupported;
  } catch (...) {
    screen.Dismiss();
    throw;
  }
}

// Blocks the calling thread; button presses are handled only by ProcessEvents in the next cycle.
void PauseBetweenCycles() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace gsm
