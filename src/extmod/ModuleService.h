#pragma once
// The service buttons of the module dialog's top panel: restart ("Перезапуск"), time
// synchronisation ("Синхронизировать") and password change ("Смена пароля"). While the
// state view runs, restart and synchronisation only leave a request for its next cycle.
#include "Device.h"
#include "ExtModModel.h"
#include "ExtModOperations.h"

namespace extmod {

// What pressing a service button comes to.
enum class ServiceAction {
  Nothing,  // the module kind has no such command
  Queued,   // the state view runs: its next cycle sends it
  Run,      // the button's own operation (RestartModule, SyncModuleTime) is to run
};
ServiceAction PressRestart(ExtModModel& model);
ServiceAction PressSync(ExtModModel& model);

// Each a whole operation envelope. Restart: Ethernet, Wi-Fi and the GSM module of a
// two-slot meter (through the channel). Time synchronisation: the GSM module of a
// two-slot meter. Password change: the GSM module of a two-slot meter, addressed, so the
// module's controller gets the new password. Nothing is connected for other modules.
void RestartModule(TDevice& device, ExtModModel& model, const TModuleLink& link);
void SyncModuleTime(TDevice& device, ExtModModel& model, const TModuleLink& link);
void ChangeModulePassword(TDevice& device, ExtModModel& model, const TModuleLink& link);

// The commands themselves, on a link that is open and addressed: each obtains the main
// password access and ends it (CloseAccess) right after its write.
void SendRestart(TDevice& device, ExtModModel& model);
void SendTimeSync(TDevice& device, ExtModModel& model);

}  // namespace extmod
