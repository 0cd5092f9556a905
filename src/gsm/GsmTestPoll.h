#pragma once
// The test window's polling loop: what one cycle reads from the module's state blocks
// and what the window then shows, and the loop around it with its restart request and
// error rules. The window itself only copies a GsmTestView into its controls.
#include <functional>
#include <optional>
#include <string>

#include "Device.h"
#include "GsmCodeText.h"
#include "GsmExchange.h"
#include "GsmGates.h"

namespace gsm {

// The identity item the info area shows, in the order of its list.
enum class InfoItem { Revision, Imei, Imsi, Ccid };
std::uint8_t InfoBlock(InfoItem item);

inline constexpr const char* kTestWindowCaption = "Результаты тестов";
inline constexpr const char* kNoSync = "-";
inline constexpr const char* kInfoUnreadable = "???";

struct GsmTestView {
  GsmStateRecord state;                // block 255 as read, for those who judge it
  std::optional<std::string> caption;  // empty: the caption stays as it was
  std::string csdHint;                 // model, signal report, access technology; ":(" when none
  bool statePanel = false;             // indicators and restart button offered
  GsmIndicators indicators;            // meaningful while statePanel
  std::string profileCode, profileName;
  std::string currentCode, currentText;
  std::string testCode, testText;
  std::string syncCode, syncText;
  std::string successCode, successText, successTime;
  std::optional<std::string> info;     // set when the info area is open
};

class GsmTestPoll {
 public:
  GsmTestPoll(TDevice& device, const GsmGates& gates) : dev_(device), gates_(gates) {}

  // One cycle's reads; info is the item of the open info area, empty when it is closed.
  GsmTestView Cycle(std::optional<InfoItem> info);
  // The restart button: its own password access, ended on every exit; nothing on
  // firmware without the restart command.
  void Restart();

  const GsmGates& gates() const { return gates_; }

 private:
  std::optional<std::string> readText(std::uint8_t block);

  TDevice& dev_;
  GsmGates gates_;
};

// What the loop needs of the window.
class GsmTestScreen {
 public:
  virtual ~GsmTestScreen() = default;
  virtual void Show(const GsmTestView& view) = 0;
  virtual std::optional<InfoItem> InfoShown() const = 0;
  // Lets the person press the window's buttons (the loop runs on the interface thread).
  virtual void ProcessEvents() = 0;
  virtual bool CloseRequested() const = 0;
  // True once per press of the restart button.
  virtual bool TakeRestartRequest() = 0;
  // The loop ends on a failure: the window goes before the message about it appears.
  virtual void Dismiss() {}
};

// The meter's kind and firmware as the window opens; empty on a two-slot meter, whose
// modules are set up in the module dialog (the message saying so was shown).
std::optional<GsmGates> IdentifyForTestWindow(TDevice& device);

// Polls until the window asks to close, pausing between cycles. A meter without the
// module parameter ends the loop with NotSupported (the warning shown unless a macro
// runs); every other failure is thrown.
GsmOutcome RunTestLoop(GsmTestPoll& poll, GsmTestScreen& screen, bool macroRunning,
                       const std::function<void()>& pause);

// The plain 100 ms pause between cycles.
void PauseBetweenCycles();

}  // namespace gsm
