#pragma once
// Which module the "Конфигурация модуля расширения..." command opens: the meter's
// firmware and the descriptors of its slots decide.
#include <optional>
#include <string>

#include "Device.h"
#include "ExtModOperations.h"
#include "ModuleIdentity.h"

namespace extmod {

inline constexpr const char* kUnknownModule = "Неизвестный модуль расширения";
inline constexpr const char* kNoModules = "Нет модулей расширения";
// Why a configuration file is not applied: the ordinary meter's GSM module has its page;
// a meter with two modules needs to be told which.
inline constexpr const char* kGsmOnGsmPage =
    "GSM-модем этого счетчика настраивается на странице \"GSM-модем\": файл конфигурации модуля к нему не применяется";
inline constexpr const char* kSlotNeeded =
    "В счетчике два модуля расширения: укажите слот 1 или 2 (SetExtMod(файл;1) или SetExtMod(файл;2))";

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
// load, the validation and Write. Throws with a message for the macro on any failure:
// a missing file, no module or an unknown one, a two-slot meter with both slots fitted
// and no slot given, a slot without a module, a module kind without files (0, 1, 5, 6),
// the GSM module of an ordinary meter (its page configures it), a file that holds no
// section of the module's kind.
void ProvisionFromFile(TDevice& device, const TModuleLink& link, const std::string& file, int slot);

}  // namespace extmod
