/*
 * Asks for the new password twice and which meter password it replaces. "Записать" accepts only
 * when both edits match. On a mismatch it shows an error box, clears both edits and starts over.
 * Picking the additional password shows a warning, and the dialog resizes to fit it. After exec
 * returns Accepted, the caller reads NewPassword and Level.
 */
#include "ChangePasswordDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "HandlerGuard.h"
#include "RussianTexts.h"

namespace {

QLineEdit* passwordEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setEchoMode(QLineEdit::Password);
  e->setStyleSheet("lineedit-password-character: 42");
  // The meter keeps eight characters.
  e->setMaxLength(8);
  return e;
}

}  // namespace

TChangePasswordDlg::TChangePasswordDlg(const QString& caption, QWidget* owner)
    : QDialog(owner),
      eNewPassword_(passwordEdit("eNewPassword", this)),
      eConfirm_(passwordEdit("eConfirm", this)),
      rbMain_(new QRadioButton("основной ", this)),
      rbAdditional_(new QRadioButton("дополнительный", this)),
      lWarning_(new QLabel(this)) {
  setObjectName("ChangePasswordDlg");
  setWindowTitle(caption);
  // Stays above other windows, and the box opened on a mismatch is raised the same way.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* edits = new QFormLayout;
  edits->addRow("Новый пароль:", eNewPassword_);
  edits->addRow("Подтверждение пароля:", eConfirm_);

  auto* rgPassword = new QGroupBox("Пароль", this);
  rgPassword->setObjectName("rgPassword");
  rbMain_->setObjectName("rbMain");
  rbAdditional_->setObjectName("rbAdditional");
  rbMain_->setChecked(true);
  auto* columns = new QHBoxLayout(rgPassword);
  columns->addWidget(rbMain_, 1);
  columns->addWidget(rbAdditional_, 1);

  lWarning_->setObjectName("lWarning");
  lWarning_->setText(
      "Внимание !!!  Дополнительный пароль позволяет изменять только: сетевой адрес, параметры канала "
      "связи и перечень отображаемых параметров на индикаторе электросчетчика.");
  lWarning_->setWordWrap(true);
  lWarning_->setStyleSheet("color: #b00000");
  // Hidden at first because rbMain_ starts checked. rgPasswordClick shows it only for the
  // additional password.
  lWarning_->setVisible(false);

  auto* buttons = new QDialogButtonBox(this);
  auto* writeBtn = buttons->addButton("Записать", QDialogButtonBox::AcceptRole);
  auto* cancelBtn = buttons->addButton("Отмена", QDialogButtonBox::RejectRole);
  writeBtn->setObjectName("WriteBtn");
  cancelBtn->setObjectName("CancelBtn");
  writeBtn->setDefault(true);
  buttons->setCenterButtons(true);
  // Wired to clicked rather than to the box's accepted signal, so a mismatch can keep the dialog
  // open instead of closing it.
  connect(writeBtn, &QPushButton::clicked, this, &TChangePasswordDlg::WriteBtnClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only rbMain_ is connected. The two buttons share a group box and are auto-exclusive, so
  // picking either one toggles rbMain_ and reaches rgPasswordClick.
  connect(rbMain_, &QRadioButton::toggled, this, &TChangePasswordDlg::rgPasswordClick);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(edits);
  layout->addWidget(rgPassword);
  layout->addWidget(lWarning_);
  layout->addWidget(buttons);
  setFixedWidth(380);
  eNewPassword_->setFocus();
}

QString TChangePasswordDlg::NewPassword() const { return eNewPassword_->text(); }

int TChangePasswordDlg::Level() const { return rbAdditional_->isChecked() ? 1 : 0; }

void TChangePasswordDlg::rgPasswordClick() {
  ShowErrorsOf([&] {
    lWarning_->setVisible(rbAdditional_->isChecked());
    // Width is fixed at 380, so only the height follows the warning label as it appears or
    // disappears.
    adjustSize();
  });
}

void TChangePasswordDlg::WriteBtnClick() {
  ShowErrorsOf([&] {
    // Two empty edits are equal too, so they are accepted with an empty password.
    if (eNewPassword_->text() == eConfirm_->text()) {
      accept();
      return;
    }
    QMessageBox box(QMessageBox::Critical, "Ошибка ввода",
                    "Подтверждение пароля не соответствует новому паролю !\nПовторите ввод.", QMessageBox::Ok,
                    this);
    // Application-modal, so no other window takes input until the error is acknowledged.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    SetRussianButtonTexts(box);
    box.exec();
    // Both edits are cleared, not just the confirmation, so the password is typed again from the
    // start.
    eNewPassword_->clear();
    eConfirm_->clear();
    eNewPassword_->setFocus();
  });
}
