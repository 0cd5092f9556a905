#include "ModuleService.h"

#include "ExtModExchange.h"

namespace extmod {

namespace {

constexpr std::uint8_t kBlockTimeSync = 254;
constexpr std::uint8_t kStartSync = 0xCC;

bool gsmBehindChannel(const ExtModModel& m) { return m.moduleCode == kModGsm && m.twoSlot; }

bool hasRestart(const ExtModModel& m) {
  return m.moduleCode == kModEthernet || m.moduleCode == kModWifi || gsmBehindChannel(m);
}

// One protected write with an access of its own, ended as soon as the write is done.
void writeWithAccess(TDevice& d, ExtModModel& m, std::uint8_t sub, const Bytes& data) {
  TModuleAccess access(d, m);
  access.Require(kNeedMain);
  WriteBlock(d, kParamModule, sub, data);
  access.Close();
}

}  // namespace

ServiceAction PressRestart(ExtModModel& m) {
  if (!hasRestart(m)) return ServiceAction::Nothing;
  if (!m.view.running) return ServiceAction::Run;
  m.view.resetRequest = true;
  return ServiceAction::Queued;
}

ServiceAction PressSync(ExtModModel& m) {
  if (!gsmBehindChannel(m)) return ServiceAction::Nothing;
  if (!m.view.running) return ServiceAction::Run;
  m.view.syncRequest = true;
  return ServiceAction::Queued;
}

void SendRestart(TDevice& d, ExtModModel& m) { writeWithAccess(d, m, kBlockRestart, {}); }

void SendTimeSync(TDevice& d, ExtModModel& m) { writeWithAccess(d, m, kBlockTimeSync, {kStartSync}); }

// The envelope opens the channel to a GSM module of a two-slot meter and addresses it.
void RestartModule(TDevice& d, ExtModModel& m, const TModuleLink& link) {
  if (!hasRestart(m)) return;
  RunInEnvelope(d, m, link, kChannelRead, [&] { SendRestart(d, m); });
}

void SyncModuleTime(TDevice& d, ExtModModel& m, const TModuleLink& link) {
  if (!gsmBehindChannel(m)) return;
  RunInEnvelope(d, m, link, kChannelRead, [&] { SendTimeSync(d, m); });
}

// The module is addressed: the password dialog says "контроллера" and the new password
// goes to the module's controller, not to the meter.
void ChangeModulePassword(TDevice& d, ExtModModel& m, const TModuleLink& link) {
  if (!gsmBehindChannel(m)) return;
  RunInEnvelope(d, m, link, kChannelRead, [&] { d.ChangePassword(std::string()); });
}

}  // namespace extmod
