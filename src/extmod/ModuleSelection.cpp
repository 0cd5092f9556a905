/*
 * Reads the meter's firmware number and slot descriptors, turns them into the module the
 * configuration command would open and, for provisioning from a file, checks that choice against
 * the slot the macro named. ReadMeterModules feeds ChooseModule, and chooseSlot maps its outcome
 * either to a slot value (2 or 3) or to an exception carrying the macro's message.
 * ProvisionFromFile strings these together: it disconnects after the selection read, checks the
 * module kind and the file, then runs the dialog's read, the file load and the write without a
 * window.
 */
#include "ModuleSelection.h"

#include <stdexcept>

#include "ExtModExchange.h"
#include "ExtModOperations.h"
#include "Ui.h"

namespace extmod {

namespace {

ModuleDescriptor readDescriptor(TDevice& device, std::uint8_t slot) {
  const Bytes b = ReadBlock(device, kParamDescriptor, slot, kDescriptorSize);
  ModuleDescriptor d;
  std::copy_n(b.begin(), kDescriptorSize, d.bytes.begin());
  return d;
}

// Slot values are 2 for slot 1 and 3 for slot 2, so 3 shows as "2" and every other value as "1".
std::string slotText(int slot) { return std::to_string(slot == 3 ? 2 : 1); }

// The slot the file goes to: the one the command would open, checked against the one the
// macro named (1 or 2; 0 when it named none).
int chooseSlot(const MeterModules& modules, int wanted) {
  if (wanted < 0 || wanted > 2) throw std::runtime_error("Неверный номер слота модуля расширения: " + std::to_string(wanted));
  const ModuleChoice choice = ChooseModule(modules);
  switch (choice.kind) {
    case ModuleChoice::Kind::UnknownModule: throw std::runtime_error(kUnknownModule);
    case ModuleChoice::Kind::NoModules: throw std::runtime_error(kNoModules);
    case ModuleChoice::Kind::GsmPage: throw std::runtime_error(kGsmOnGsmPage);
    case ModuleChoice::Kind::AskSlot:
      if (wanted == 0) throw std::runtime_error(kSlotNeeded);
      // Both slots are fitted, so the macro's 1 or 2 is taken as given and becomes slot value 2 or
      // 3.
      return wanted + 1;
    case ModuleChoice::Kind::Dialog: break;
  }
  // When only one slot is fitted, a named slot must be that one: wanted 2 with only slot 1 fitted
  // compares 3 with 2 and fails.
  if (wanted != 0 && wanted + 1 != choice.slot)
    throw std::runtime_error("В слоте " + std::to_string(wanted) + " нет модуля расширения");
  return choice.slot;
}

}  // namespace

MeterModules ReadMeterModules(TDevice& device) {
  // The link is turned back to the meter and any module channel closed first, so the firmware and
  // descriptors read next come from the meter itself.
  device.Connection->ControllerMode = false;
  device.CloseModuleChannel();
  MeterModules m;
  m.firmware = device.ReadSoftwareVersion();
  m.slot1 = readDescriptor(device, 0);
  if (IsTwoSlotFirmware(m.firmware)) m.slot2 = readDescriptor(device, 1);
  return m;
}

ModuleChoice ChooseModule(const MeterModules& modules) {
  ModuleChoice c;
  // On a one-slot meter the configured code decides: 0 or above kModUnnamed is unknown, GSM goes
  // to its own page, and anything else opens slot 1 with slot left at 2.
  if (!IsTwoSlotFirmware(modules.firmware)) {
    const int code = modules.slot1.configured();
    if (code == kModNone || code > kModUnnamed) c.kind = ModuleChoice::Kind::UnknownModule;
    else if (code == kModGsm) c.kind = ModuleChoice::Kind::GsmPage;
    return c;
  }
  // On a two-slot meter only the installed bytes count; the configured codes are not looked at
  // here.
  const bool first = modules.slot1.installed() != 0;
  const bool second = modules.slot2.installed() != 0;
  if (!first && !second) c.kind = ModuleChoice::Kind::NoModules;
  else if (first && second) c.kind = ModuleChoice::Kind::AskSlot;
  else c.slot = first ? 2 : 3;
  return c;
}

void ProvisionFromFile(TDevice& device, const TModuleLink& link, const std::string& file, int slot) {
  // A missing file is found before the meter is bothered.
  RequireReadableFile(file);
  MeterModules modules;
  {
    TWait wait;
    try {
      link.Open(device);
      modules = ReadMeterModules(device);
    } catch (const std::exception&) {
      // A failing disconnect during cleanup is swallowed so that the error rethrown is the one
      // from opening or reading.
      try {
        device.Disconnect();
      } catch (const std::exception&) {
      }
      throw;
    }
    device.Disconnect();
  }
  DialogInputs inputs;
  inputs.meterFirmware = modules.firmware;
  inputs.slot = chooseSlot(modules, slot);
  inputs.descriptor = inputs.slot == 3 ? modules.slot2 : modules.slot1;
  ExtModModel model(inputs);
  const std::string where = IsTwoSlotFirmware(modules.firmware) ? " (слот " + slotText(inputs.slot) + ")" : "";
  // Both file checks run before the module is contacted again, so a module kind without files or a
  // file without its section sends nothing further to the meter.
  if (!HasFileLayout(model.moduleCode))
    throw std::runtime_error("Для модуля " + ModuleSlotName(model.moduleCode) + where +
                             " нет файлов конфигурации");
  if (!FileHoldsLayout(model.moduleCode, file))
    throw std::runtime_error("Файл " + file + " не содержит конфигурации модуля " + ModuleSlotName(model.moduleCode));
  ReadModule(device, model, link);
  LoadModFile(model, file);
  WriteModule(device, model, link);
}

}  // namespace extmod
