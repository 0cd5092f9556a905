/*
 * Builds a fixed-size modal dialog with two module slots, each a button beside a read-only field
 * holding a module name, plus a cancel button. Both slot buttons share one handler, which stores
 * the clicked button's tag (1 or 2) in tag_ and accepts the dialog. Cancel rejects it without
 * touching tag_, so callers should read tag_ only after an accepted result.
 */
#include "DlgSelectMod.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// The "tag" property is how the shared click handler tells slots apart. Auto-default is off so
// Enter goes to the default cancel button instead.
QPushButton* slotButton(const char* name, const char* caption, int tag) {
  auto* b = new QPushButton(q(caption));
  b->setObjectName(name);
  b->setProperty("tag", tag);
  b->setAutoDefault(false);
  b->setFixedWidth(48);
  return b;
}

// The field is read-only and unfocusable, so it only displays the name.
QLineEdit* nameField(const char* name, const std::string& text) {
  auto* e = new QLineEdit(QString::fromStdString(text));
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setMinimumWidth(150);
  return e;
}

}  // namespace

TDlgSelectMod::TDlgSelectMod(QWidget* owner, const std::string& mod1Name, const std::string& mod2Name)
    : QDialog(owner) {
  setObjectName("DlgSelectMod");
  setWindowTitle(q("Выбор модуля для конфигурирования"));
  Mod1Btn = slotButton("Mod1Btn", "М1", 1);
  Mod2Btn = slotButton("Mod2Btn", "М2", 2);
  Mod1Edit = nameField("Mod1Edit", mod1Name);
  Mod2Edit = nameField("Mod2Edit", mod2Name);
  CloseBtn = new QPushButton(q("Отмена"));
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setDefault(true);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(Mod1Btn, 0, 0);
  grid->addWidget(Mod1Edit, 0, 1);
  grid->addWidget(Mod2Btn, 1, 0);
  grid->addWidget(Mod2Edit, 1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(CloseBtn);
  bottom->addStretch(1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(grid);
  v->addSpacing(6);
  v->addLayout(bottom);
  setFixedSize(sizeHint());

  connect(Mod1Btn, &QPushButton::clicked, this, [this] { Mod1BtnClick(Mod1Btn); });
  // This passes Mod2Btn to the shared handler, so tag_ becomes 2.
  connect(Mod2Btn, &QPushButton::clicked, this, [this] { Mod1BtnClick(Mod2Btn); });
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// tag_ is set before accept(), so it is valid once exec() returns Accepted.
void TDlgSelectMod::Mod1BtnClick(QPushButton* sender) {
  tag_ = sender->property("tag").toInt();
  accept();
}
