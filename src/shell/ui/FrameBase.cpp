#include "FrameBase.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <stdexcept>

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

QString category(const QAction* a) { return a->property("category").toString(); }

}  // namespace

TFrameBase::TFrameBase(QWidget* parent, const QList<QAction*>& windowActions, std::vector<ActionEntry> actionTable)
    : QFrame(parent), actions_(windowActions), actionTable_(std::move(actionTable)), popup_(new QMenu(this)) {
  for (const auto& [name, caption] : actionTable_)
    if (QAction* a = findAction(name); a && category(a) != "UnUse") popup_->addAction(a);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

QAction* TFrameBase::findAction(const std::string& name) const {
  for (QAction* a : actions_)
    if (a->objectName().toStdString() == name) return a;
  return nullptr;
}

void TFrameBase::Activate() {
  for (QAction* a : actions_) {
    if (category(a) == "FrameDependance") a->setVisible(false);
    if (category(a) != "MainAction") continue;
    const std::string name = a->objectName().toStdString();
    if (name == "Read") a->setEnabled(Capabilities.count(1));
    if (name == "Auto") a->setEnabled(Capabilities.count(2));
    if (name == "Write") a->setEnabled(Capabilities.count(3));
  }
  for (const auto& [name, caption] : actionTable_) {
    QAction* a = findAction(name);
    if (!a) continue;
    if (category(a) == "UnUse") {
      a->setVisible(false);
    } else {
      a->setText(QString::fromStdString(caption));
      a->setVisible(true);
    }
  }
}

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
