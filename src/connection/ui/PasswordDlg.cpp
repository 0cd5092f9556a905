/*
 * Builds a small password prompt that stays above other windows and holds a label, a masked edit
 * and two buttons. The button box maps "Ввод" to accept and "Отмена" to reject. The caller tells
 * the choice from exec's result and then reads the typed text through Password.
 */
#include "PasswordDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDlg::TPasswordDlg(const QString& caption, const QString& prompt, QWidget* owner)
    : QDialog(owner), lPrompt_(new QLabel(prompt, this)), ePassword_(new QLineEdit(this)) {
  setObjectName("PasswordDlg");
  setWindowTitle(caption);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  lPrompt_->setObjectName("lPrompt");
  ePassword_->setObjectName("ePassword");
  ePassword_->setEchoMode(QLineEdit::Password);
  // Engineers read the number of typed characters off the stars.
  ePassword_->setStyleSheet("lineedit-password-character: 42");
  ePassword_->setMinimumWidth(220);

  auto* buttons = new QDialogButtonBox(this);
  auto* okBtn = buttons->addButton("Ввод", QDialogButtonBox::AcceptRole);
  auto* cancelBtn = buttons->addButton("Отмена", QDialogButtonBox::RejectRole);
  okBtn->setObjectName("OkBtn");
  cancelBtn->setObjectName("CancelBtn");
  // As the default button, "Ввод" is pressed by Enter in the edit.
  okBtn->setDefault(true);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lPrompt_);
  layout->addWidget(ePassword_);
  layout->addWidget(buttons);
  // The dialog keeps its layout's size and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Focus starts in the edit, so typing can begin as soon as the dialog opens.
  ePassword_->setFocus();
}

QString TPasswordDlg::Password() const { return ePassword_->text(); }
