#include "ForConnectionForm.h"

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
  const auto numberEdit = [&](const QString& caption, int value) {
    range->addWidget(new QLabel(caption, this));
    auto* e = new QLineEdit(QString::number(value), this);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), e));
    e->setFixedWidth(50);
    range->addWidget(e);
    return e;
  };
  edFrom = numberEdit("От:", choice.From());
  edTo = numberEdit("До:", choice.To());
  layout->addLayout(range);
  lbNumbers = new QListWidget(this);
  lbNumbers->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lbNumbers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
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
    const int from = std::min(edFrom->text().toInt(), 255), to = std::min(edTo->text().toInt(), 255);
    fill(from, to);
  });
  connect(restoreButton, &QPushButton::clicked, this, [this] {
    edFrom->setText(QString::number(shownFrom_));
    edTo->setText(QString::number(shownTo_));
    fill(shownFrom_, shownTo_);
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    takeTicks();
    choice_ = working_;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  showChoice();
}

void TForConnectionForm::fill(int from, int to) {
  if (working_.Fill(from, to)) showChoice();
}

void TForConnectionForm::showChoice() {
  lbNumbers->clear();
  for (const auto& [n, on] : working_.Items()) {
    auto* item = new QListWidgetItem(QString::number(n), lbNumbers);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void TForConnectionForm::takeTicks() {
  for (int i = 0; i < lbNumbers->count(); ++i)
    working_.SetChecked(static_cast<std::size_t>(i), lbNumbers->item(i)->checkState() == Qt::Checked);
}

bool TForConnectionForm::Choose(QWidget* parent, const std::string& argument, TLoopChoice& choice) {
  TForConnectionForm form(parent, argument, choice);
  return form.exec() == QDialog::Accepted;
}
