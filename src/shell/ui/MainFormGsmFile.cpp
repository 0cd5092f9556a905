// "Сохранить настройки в файл..." and "Загрузить настройки из файла..." of the GSM page,
// and the macro commands SaveGsm(FILE) and LoadGsm(FILE) behind the same actions.
#include <QTabWidget>
#include <stdexcept>

#include "FrameSetGSM.h"
#include "MainForm.h"

void TMainForm::gsmSettingsFile(const std::string& command) {
  const bool save = command == "SaveGsm";
  auto* page = PageControl->findChild<TFrameSetGSM*>();
  if (!page) throw std::runtime_error("Команда " + command + ": страница GSM-модема не создана");
  if (!fromMacro_) {
    // The menus: the person picks the file.
    const bool done = save ? page->SaveSettingsWithDialog() : page->LoadSettingsWithDialog();
    if (done) reportDone(save ? "Настройки сохранены в файл" : "Настройки загружены из файла");
    return;
  }
  const std::string argument = engine_.Context().MacroArgument;
  if (argument.empty())
    throw std::runtime_error("Команда " + command + " требует имя файла, например " + command + "(backup_%d.gsm)");
  const std::string file = LoopFileName(command, argument, engine_.Context());
  if (save) {
    page->RequireSettingsOfSelectedConnection();
    page->SaveSettingsFile(file);
    reportDone("Настройки сохранены в файл");
  } else {
    page->LoadSettingsFile(file);
    reportDone("Настройки загружены из файла");
  }
}
