// "Конфигурация модуля расширения...": which module of the meter to configure, and the
// unattended variant that provisions a module from a configuration file.
#include <QTabWidget>

#include "DlgExtModConfig.h"
#include "DlgSelectMod.h"
#include "FrameBase.h"
#include "MainForm.h"
#include "ModuleSelection.h"
#include "Ui.h"

namespace {

constexpr const char* kWarningTitle = "Предупреждение";

// "site.mod" or "site.mod;2": the file and the slot (0 when not given).
std::pair<std::string, int> provisioningArgument(const std::string& argument) {
  // rfind takes the last ';', so in "a;b.mod;2" the file is "a;b.mod" and the slot text is "2".
  const auto semicolon = argument.rfind(';');
  // Without any ';' the whole argument is the file name and the slot is 0; the file part is never
  // trimmed.
  if (semicolon == std::string::npos) return {argument, 0};
  std::string slot = argument.substr(semicolon + 1);
  while (!slot.empty() && slot.front() == ' ') slot.erase(slot.begin());
  while (!slot.empty() && slot.back() == ' ') slot.pop_back();
  // After trimming spaces on both ends, only "1" or "2" pass, so "site.mod;" and "site.mod;3"
  // throw instead of reaching provisioning with a bad slot.
  if (slot != "1" && slot != "2")
    throw std::runtime_error("Ошибка в аргументе команды 'SetExtMod': " + argument +
                             " (после ';' указывается слот модуля: 1 или 2)");
  // Example: "site.mod; 2 " trims to "2" and gives {"site.mod", 2}.
  return {argument.substr(0, semicolon), slot == "1" ? 1 : 2};
}

}  // namespace

void TMainForm::setExtMod() {
  // Only a macro trigger reads MacroArgument, so a menu click never provisions from an argument a
  // previous macro left in the context.
  const std::string argument = fromMacro_ ? engine_.Context().MacroArgument : std::string();
  if (!argument.empty()) return provisionExtMod(argument);
  // Everything past this point shows dialogs, so an unattended run without a file stops here with
  // an error that addAction's handler turns into tag -1.
  if (batch_)
    throw std::runtime_error(
        "Команда SetExtMod без файла конфигурации требует участия пользователя: укажите файл, "
        "например SetExtMod(site.mod)");
  extmod::MeterModules modules;
  if (RunGuarded([&] { modules = extmod::ReadMeterModules(device_); }, false) != 0) {
    // Tag -1 tells a running macro that the module was not configured.
    Action("SetExtMod")->setProperty("tag", -1);
    return;
  }
  const extmod::ModuleChoice choice = extmod::ChooseModule(modules);
  switch (choice.kind) {
    case extmod::ModuleChoice::Kind::UnknownModule: return warnAndStop(extmod::kUnknownModule);
    case extmod::ModuleChoice::Kind::NoModules: return warnAndStop(extmod::kNoModules);
    case extmod::ModuleChoice::Kind::GsmPage: return openGsmPageForModule();
    case extmod::ModuleChoice::Kind::AskSlot: {
      // A return of 0 means the person closed the slot dialog without picking, which counts as a
      // failure, like the other paths that stop here.
      const int slot = askModuleSlot(modules);
      if (slot == 0) {
        Action("SetExtMod")->setProperty("tag", -1);
        return;
      }
      return openModuleDialog(modules, slot);
    }
    case extmod::ModuleChoice::Kind::Dialog: return openModuleDialog(modules, choice.slot);
  }
}

void TMainForm::warnAndStop(const char* text) {
  ui().message(MessageIcon::Warning, kWarningTitle, text, MessageButtons::Ok, MessageAnswer::Ok);
  // Nothing was configured: a macro must not go on as if it had been.
  Action("SetExtMod")->setProperty("tag", -1);
}

// Tab captions carry a padding space on each side, so the text is trimmed before it is compared;
// if no tab matches, the page that is already current is read.
void TMainForm::openGsmPageForModule() {
  for (int i = 0; i < PageControl->count(); ++i)
    if (PageControl->tabText(i).trimmed() == "GSM-модем") PageControl->setCurrentIndex(i);
  const int result = RunGuarded([this] { currentPage()->Read(); });
  Action("SetExtMod")->setProperty("tag", result);
  if (result == 0) reportDone("Чтение завершено");
}

// Both slots of a two-slot meter are fitted: the person picks one. The slot number
// (2 for "М1", 3 for "М2"), 0 when the dialog was closed otherwise.
int TMainForm::askModuleSlot(const extmod::MeterModules& modules) {
  TDlgSelectMod dialog(this, extmod::ModuleSlotName(modules.slot1.installed()),
                       extmod::ModuleSlotName(modules.slot2.installed()));
  // Tag 0 means nothing was picked. Otherwise Tag 1 (first slot) becomes slot 2 and Tag 2 becomes
  // slot 3.
  if (dialog.exec() != QDialog::Accepted || dialog.Tag() == 0) return 0;
  return dialog.Tag() + 1;
}

void TMainForm::openModuleDialog(const extmod::MeterModules& modules, int slot) {
  extmod::DialogInputs inputs;
  // Only slot 3 takes the second slot's descriptor; every other value, 2 included, takes slot1's.
  inputs.descriptor = slot == 3 ? modules.slot2 : modules.slot1;
  inputs.meterFirmware = modules.firmware;
  inputs.slot = slot;
  const bool twoSlot = extmod::IsTwoSlotFirmware(modules.firmware);
  // On two-slot firmware the installed module code decides whether the module is known; otherwise
  // the configured code decides.
  const int code = twoSlot ? inputs.descriptor.installed() : inputs.descriptor.configured();
  if (!extmod::KnownModuleCode(code)) return warnAndStop(extmod::kUnknownModule);
  TDlgExtModConfig dialog(this, device_, [this] { return connectionToUse(); }, inputs);
  // While locked, addAction's handlers swallow what the user clicks, so no other command can run
  // under the open dialog.
  setLocked(true);
  dialog.exec();
  setLocked(false);
}

void TMainForm::provisionExtMod(const std::string& argument) {
  const auto [file, slot] = provisioningArgument(argument);
  setLocked(true);
  int result = 0;
  {
    TWait wait;
    // Errors are caught here instead of in addAction's handler, so setLocked(false) is always
    // reached and the tag becomes -1. The TWait block closes before unlocking and reporting.
    try {
      extmod::ProvisionFromFile(device_, connectionToUse(), file, slot);
    } catch (const std::exception& e) {
      reportError(e.what());
      result = -1;
    }
  }
  setLocked(false);
  Action("SetExtMod")->setProperty("tag", result);
  if (result == 0) reportDone("Модуль расширения записан");
}
