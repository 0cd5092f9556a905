#pragma once
// The live state view's loop: while StateBtn is down it polls the module's state blocks
// over and over, puts what they say into the model's StateView and serves the restart
// and synchronisation requests the buttons leave. It runs on the interface thread and
// lets the interface handle its events once per cycle.
#include "Device.h"
#include "ExtModModel.h"
#include "ExtModOperations.h"

namespace extmod {

// What the loop needs of the window.
class TStateViewScreen {
 public:
  virtual ~TStateViewScreen() = default;
  // Puts the model on the screen.
  virtual void Show() = 0;
  // Lets the person use the dialog's buttons (they set the model's flags).
  virtual void ProcessEvents();
  // The GSM cycle's pause; the interface stays alive while it lasts.
  virtual void Pause(int ms);
};

inline constexpr int kGsmCyclePauseMs = 250;

// Runs the view until its stop flag is seen at the top of a cycle, inside the operation
// envelope without the wait window (a GSM module of a two-slot meter through its channel,
// mode 5). A request left when the stop comes is still served. Any error ends the view:
// the closing steps run, the lamps go back to their idle look, and the error is thrown
// for the dialog to show.
void RunStateView(TDevice& device, ExtModModel& model, const TModuleLink& link, TStateViewScreen& screen);

// cbInfo: another item; InfoEdit stays empty until the next cycle reads it.
void SelectInfoItem(ExtModModel& model, int index);

}  // namespace extmod
