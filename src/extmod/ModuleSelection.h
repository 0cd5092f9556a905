#pragma once
// Which module the "Конфигурация модуля расширения..." command opens: the meter's
// firmware and the descriptors of its slots decide.
#include <optional>
#include <string>

#include "Device.h"
#include "ModuleIdentity.h"

namespace extmod {

inline constexpr const char* kUnknownModule = "Неизвестный модуль расширения";
inline constexpr const char* kNoModules = "Нет модулей расширения";

struct MeterModules {
  int firmware = 0;
  ModuleDescriptor slot1, slot2;  // slot2 only read on a two-slot meter
};

// Inside an open connection: routes the link back to the meter, reads the firmware
// number and the descriptor(s).
MeterModules ReadMeterModules(TDevice& device);

struct ModuleChoice {
  enum class Kind { Dialog, GsmPage, UnknownModule, NoModules, AskSlot } kind = Kind::Dialog;
  int slot = 2;  // Dialog: 2 for slot 1, 3 for slot 2
};
ModuleChoice ChooseModule(const MeterModules& modules);

// Provisioning a module from a configuration file, with no window: select the module as
// the command does (slot 1 or 2 given, or 0 when not), then the dialog's Read, the file
// load, the validation and Write. Throws with a message for the macro on any failure.
void ProvisionFromFile(TDevice& device, const std::string& connection, const std::string& file, int slot);

}  // namespace extmod
