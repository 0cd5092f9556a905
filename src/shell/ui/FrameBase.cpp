/*
 * Gives each configuration page a context menu and adjusts the window's shared actions when the
 * page becomes current. The constructor puts into the popup each window action whose object name
 * is in the page's table, unless its "category" property is "UnUse". Activate hides
 * "FrameDependance" actions, then enables Read, Auto and Write by Capabilities. It then shows each
 * action named in the table under the page's caption, or hides it if it is "UnUse".
 */
#include "FrameBase.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <stdexcept>

namespace {

// An action without the property gives an empty string, which matches no category tested here.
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

void TFrameBase::unsupported(const std::string& command) {
  throw std::runtime_error("Команда " + command + " не поддерживается этой страницей");
}

void TFrameBase::Activate() {
  for (QAction* a : actions_) {
    if (category(a) == "FrameDependance") a->setVisible(false);
    if (category(a) != "MainAction") continue;
    const std::string name = a->objectName().toStdString();
    // count returns 0 or 1, so each action is enabled exactly when its number is in Capabilities.
    if (name == "Read") a->setEnabled(Capabilities.count(1));
    if (name == "Auto") a->setEnabled(Capabilities.count(2));
    if (name == "Write") a->setEnabled(Capabilities.count(3));
  }
  // Runs after the hiding above, so a "FrameDependance" action that the table names is shown again
  // with this page's caption.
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
