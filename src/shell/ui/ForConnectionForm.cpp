/*
 * Builds a modal dialog that edits one TLoopChoice: two byte spin boxes give a range, and a
 * checkable list shows the numbers in a working copy with their ticks. All edits go to working_,
 * and the caller's choice_ is overwritten only by the OK button, so Cancel leaves it as it was.
 * The list is only a view of working_: showChoice rebuilds it from working_, and takeTicks copies
 * its check states back before working_ is changed or handed over. Choose runs the dialog and
 * reports whether it was accepted.
 */
#include "ForConnectionForm.h"

#include "ByteSpinBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TForConnectionForm::TForConnectionForm(QWidget* parent, const std::string& argument, TLoopChoice& choice)
    : QDialog(parent), choice_(choice), working_(choice), shownFrom_(choice.From()), shownTo_(choice.To()) {
  setWindowTitle("Выбор параметров цикла");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QString::fromStdString(argument), this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  layout->addWidget(label);
  auto* range = new QHBoxLayout;
  // Digits only, with the up-down arrows of the address edits (0..255).
  const auto numberEdit = [&](const QString& caption, int value, const char* name) {
    range->addWidget(new QLabel(caption, this));
    auto* e = new TByteSpinBox(this);
    e->setObjectName(name);
    e->setValue(value);
    e->setFixedWidth(60);
    range->addWidget(e);
    return e;
  };
  // The lambda returns each spin box so the constructor can keep it for the Fill and Restore
  // handlers.
  edFrom = numberEdit("От:", choice.From(), "edFrom");
  edTo = numberEdit("До:", choice.To(), "edTo");
  layout->addLayout(range);
  lbNumbers = new QListWidget(this);
  lbNumbers->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lbNumbers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    // Each menu item sets every tick in working_ and then rebuilds the list so that the screen
    // matches it.
    menu.addAction("Выделить все", this, [this] { takeTicks(); working_.CheckAll(true); showChoice(); });
    menu.addAction("Отменить все", this, [this] { takeTicks(); working_.CheckAll(false); showChoice(); });
    menu.exec(lbNumbers->mapToGlobal(at));
  });
  layout->addWidget(lbNumbers, 1);
  auto* buttons = new QHBoxLayout;
  auto* fillButton = new QPushButton("Заполнить", this);
  auto* restoreButton = new QPushButton("Восстановить", this);
  auto* ok = new QPushButton("Ввод", this);
  auto* cancel = new QPushButton("Отмена", this);
  ok->setDefault(true);
  for (auto* b : {fillButton, restoreButton, ok, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(fillButton, &QPushButton::clicked, this, [this] {
    // Fills from the spin boxes' current values; ticks set by hand in the list are not read first.
    fill(edFrom->value(), edTo->value());
  });
  connect(restoreButton, &QPushButton::clicked, this, [this] {
    edFrom->setValue(shownFrom_);
    edTo->setValue(shownTo_);
    fill(shownFrom_, shownTo_);
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The ticks live only in the list until now, so without takeTicks choice_ would get working_
    // as it was last rebuilt and would lose the person's clicks.
    takeTicks();
    choice_ = working_;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  showChoice();
}

void TForConnectionForm::fill(int from, int to) {
  // When Fill returns false the list is left as it is.
  if (working_.Fill(from, to)) showChoice();
}

void TForConnectionForm::showChoice() {
  // Rows follow the order of Items(), so row i is the entry takeTicks later sets with index i.
  lbNumbers->clear();
  for (const auto& [n, on] : working_.Items()) {
    auto* item = new QListWidgetItem(QString::number(n), lbNumbers);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void TForConnectionForm::takeTicks() {
  // Relies on the list holding exactly the rows showChoice built, in the same order.
  for (int i = 0; i < lbNumbers->count(); ++i)
    working_.SetChecked(static_cast<std::size_t>(i), lbNumbers->item(i)->checkState() == Qt::Checked);
}

bool TForConnectionForm::Choose(QWidget* parent, const std::string& argument, TLoopChoice& choice) {
  // The form lives on the stack for this one modal run, and choice changes only through the OK
  // handler.
  TForConnectionForm form(parent, argument, choice);
  return form.exec() == QDialog::Accepted;
}
