#include "PageRegistry.h"

#include <QAction>
#include <QTabWidget>
#include <set>
#include <stdexcept>
#include <string>

#include "FrameBase.h"

namespace {

struct TPageEntry {
  int type;
  const char* caption;
};

// The GSM modem page (type 20) joins this table with the GSM settings.
constexpr TPageEntry kPageRegistry[] = {{255, ""}};

TFrameBase* createPage(int type, QWidget*, const QList<QAction*>&) {
  throw std::runtime_error("Ошибка создания Frame " + std::to_string(type));
}

}  // namespace

void CreatePages(QTabWidget* pages, const QList<QAction*>& windowActions) {
  for (const auto& entry : kPageRegistry) {
    if (entry.type == 255) break;
    auto* sheet = new QWidget(pages);
    TFrameBase* page = createPage(entry.type, sheet, windowActions);
    (void)page;
    pages->addTab(sheet, QString::fromUtf8(" ") + QString::fromUtf8(entry.caption) + " ");
  }
}

void AdjustServiceActions(const QList<QAction*>& windowActions) {
  static const std::set<std::string> hidden = {"SetTime",       "ClearComercArh",   "ConfigLED", "ControlLoad",
                                               "MagnitTime",    "DlmsConfig",       "LCDLight",  "ResursBattery",
                                               "SetResursBattery", "SetExtMod",     "SetRoute"};
  for (QAction* a : windowActions) {
    const std::string name = a->objectName().toStdString();
    if (hidden.count(name)) a->setVisible(false);
    // The modem configuration dialog comes with its own piece of work; until then the
    // action exists for macros and does nothing.
    if (name == "ConfigModem") a->setVisible(false);
  }
}
