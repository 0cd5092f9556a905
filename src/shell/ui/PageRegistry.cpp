/*
 * Builds the main window's tabs from a table ending at a type-255 sentinel and sets which service
 * actions are shown. CreatePages walks the table in order, has createPage build the frame for each
 * type, fills a new tab sheet with it at zero margins and captions the tab with the entry's
 * caption padded by a space on each side. Only the GSM page type has a frame; any other type
 * throws. AdjustServiceActions picks actions by the object names the window gave them.
 */
#include "PageRegistry.h"

#include <QAction>
#include <QTabWidget>
#include <QVBoxLayout>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>

#include "FrameBase.h"
#include "FrameSetGSM.h"
#include "GsmUnattendedTest.h"
#include "TestGSMForm.h"

namespace {

struct TPageEntry {
  int type;
  const char* caption;
};

constexpr int kPageGsm = 20;
// Entries before the 255 sentinel become tabs; the sentinel's empty caption is never used.
constexpr TPageEntry kPageRegistry[] = {{kPageGsm, "GSM-модем"}, {255, ""}};

TFrameBase* createPage(int type, QWidget* sheet, const QList<QAction*>& windowActions, const TPageContext& context) {
  if (type == kPageGsm) {
    auto* page = new TFrameSetGSM(sheet, windowActions, context);
    // The page watches its module in the test window after a test or sync command;
    // unattended, nobody could close that window, so the test is watched on standard
    // error until the module reports its end.
    page->openTestWindow = [page, &device = context.device, macroRunning = context.macroRunning,
                            batch = context.batch, timeout = context.testTimeoutSeconds,
                            hint = context.showFloatingHint] {
      if (batch)
        gsm::WatchTestUnattended(device, timeout, std::cerr);
      else
        RunGsmTestWindow(page->window(), device, macroRunning(), hint);
    };
    return page;
  }
  throw std::runtime_error("Ошибка создания Frame " + std::to_string(type));
}

}  // namespace

void CreatePages(QTabWidget* pages, const QList<QAction*>& windowActions, const TPageContext& context) {
  for (const auto& entry : kPageRegistry) {
    if (entry.type == 255) break;
    auto* sheet = new QWidget(pages);
    TFrameBase* page = createPage(entry.type, sheet, windowActions, context);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    pages->addTab(sheet, QString::fromUtf8(" ") + QString::fromUtf8(entry.caption) + " ");
  }
}

void AdjustServiceActions(const QList<QAction*>& windowActions) {
  static const std::set<std::string> hidden = {"SetTime",       "ClearComercArh",   "ConfigLED", "ControlLoad",
                                               "MagnitTime",    "DlmsConfig",       "LCDLight",  "ResursBattery",
                                               "SetResursBattery", "SetRoute",      "SetStamp"};
  for (QAction* a : windowActions) {
    const std::string name = a->objectName().toStdString();
    // Actions in the hidden set are hidden and ConfigModem is always made visible; every other
    // action is left as it was.
    if (hidden.count(name)) a->setVisible(false);
    if (name == "ConfigModem") a->setVisible(true);
  }
}
