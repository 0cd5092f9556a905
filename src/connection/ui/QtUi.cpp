/*
 * Implements the Ui calls with Qt widgets. Each box and dialog runs modally. Its parent is the
 * owner window while that window exists, and otherwise whatever window is active. Message boxes
 * translate the Ui enums to Qt's standard buttons and back. Esc and the title-bar button count as
 * the most careful answer the box offers. A fresh wait window is made each time waitWindowShown
 * runs, and it is deleted on hide or destruction. The QPointer members turn null if Qt deletes
 * those widgets first.
 */
#include "QtUi.h"

#include <QApplication>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ChangePasswordDlg.h"
#include "PasswordDlg.h"
#include "RussianTexts.h"
#include "WaitForm.h"

namespace {

// Any icon not named here, Question included, shows the question icon.
QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    default: return QMessageBox::Question;
  }
}

// A plain Ok set, or any value not listed, gives a single Ok button.
QMessageBox::StandardButtons boxButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
  }
}

QMessageBox::StandardButton boxButton(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Cancel: return QMessageBox::Cancel;
    case MessageAnswer::Yes: return QMessageBox::Yes;
    case MessageAnswer::No: return QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}

// Any button value that is not one of these four, NoButton included, gives fallback.
MessageAnswer answerOf(int button, MessageAnswer fallback) {
  switch (button) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    default: return fallback;
  }
}

// A box that cannot be cancelled still closes with Esc or its title-bar button; that
// counts as the most careful answer it offers.
MessageAnswer escapeAnswer(MessageButtons buttons) {
  // For example: Ok alone gives Ok, Yes/No gives No, and OkCancel or YesNoCancel give Cancel.
  switch (buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::YesNo: return MessageAnswer::No;
    default: return MessageAnswer::Cancel;
  }
}

}  // namespace

// The wait form is parented to owner_ and may already be gone with it; the QPointer is null then,
// and deleting null does nothing.
QtUi::~QtUi() { delete waitForm_.data(); }

TWaitForm* QtUi::waitForm() const { return waitForm_; }

void QtUi::setBusyIndicator(QLabel* label) {
  busy_ = label;
  // An open wait window takes the new indicator at once; a later one gets it in waitWindowShown.
  if (waitForm_) waitForm_->SetBusyIndicator(label);
}

QWidget* QtUi::dialogParent() const {
  if (owner_) return owner_;
  // Without a live owner the box sits over the active window; when there is none, it has no
  // parent.
  return QApplication::activeWindow();
}

void QtUi::processEvents() { QCoreApplication::processEvents(); }

MessageAnswer QtUi::message(MessageIcon icon, const std::string& title, const std::string& text,
                            MessageButtons buttons, MessageAnswer defaultAnswer) {
  return showBox(icon, title, text, buttons, defaultAnswer, false);
}

MessageAnswer QtUi::report(MessageIcon icon, const std::string& title, const std::string& text,
                           MessageButtons buttons, MessageAnswer defaultAnswer) {
  // Differs from message only in showing the text in the system's fixed-pitch font, for reports
  // laid out in columns.
  return showBox(icon, title, text, buttons, defaultAnswer, true);
}

MessageAnswer QtUi::showBox(MessageIcon icon, const std::string& title, const std::string& text,
                            MessageButtons buttons, MessageAnswer defaultAnswer, bool fixedPitch) {
  QMessageBox box(boxIcon(icon), QString::fromStdString(title), QString::fromStdString(text), boxButtons(buttons),
                  dialogParent());
  // The rest of the program takes no input until the box is answered.
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setDefaultButton(boxButton(defaultAnswer));
  // The escape button is looked up among the box's own buttons, so Esc and closing the window both
  // press the escapeAnswer button.
  box.setEscapeButton(box.button(boxButton(escapeAnswer(buttons))));
  SetRussianButtonTexts(box);
  // Only the text goes fixed-pitch: the buttons keep the look of every other box.
  if (fixedPitch)
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
      label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  box.exec();
  // The clicked button is mapped back to an answer; anything unrecognised gives the escape answer,
  // for example No for a Yes/No box.
  return answerOf(box.standardButton(box.clickedButton()), escapeAnswer(buttons));
}

std::optional<std::string> QtUi::askPassword(const std::string& caption, const std::string& prompt) {
  TPasswordDlg dlg(QString::fromStdString(caption), QString::fromStdString(prompt), dialogParent());
  // Cancel gives nullopt, which keeps it apart from an accepted empty password.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.Password().toStdString();
}

std::optional<PasswordChange> QtUi::askNewPassword(const std::string& caption) {
  TChangePasswordDlg dlg(QString::fromStdString(caption), dialogParent());
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return PasswordChange{dlg.NewPassword().toStdString(), dlg.Level()};
}

std::optional<std::string> QtUi::inputBox(const std::string& caption, const std::string& prompt,
                                          const std::string& initial) {
  QInputDialog dlg(dialogParent());
  dlg.setWindowTitle(QString::fromStdString(caption));
  dlg.setLabelText(QString::fromStdString(prompt));
  dlg.setTextValue(QString::fromStdString(initial));
  // The button texts are set here, so the box is Russian even when Qt's translation failed to
  // load.
  dlg.setOkButtonText(kRussianOk);
  dlg.setCancelButtonText(kRussianCancel);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue().toStdString();
}

std::optional<std::string> QtUi::inputSecret(const std::string& caption, const std::string& prompt,
                                             const std::string& initial) {
  // Same as inputBox, except that the typed text is masked and the dialog carries an object name.
  QInputDialog dlg(dialogParent());
  dlg.setObjectName("SecretInputDlg");
  dlg.setWindowTitle(QString::fromStdString(caption));
  dlg.setLabelText(QString::fromStdString(prompt));
  dlg.setTextEchoMode(QLineEdit::Password);
  dlg.setTextValue(QString::fromStdString(initial));
  dlg.setOkButtonText(kRussianOk);
  dlg.setCancelButtonText(kRussianCancel);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue().toStdString();
}

bool QtUi::ctrlAltDown() {
  // queryKeyboardModifiers asks the system for the keys held right now, not the state of the last
  // event, so it gives a true answer from any caller.
  const auto mods = QGuiApplication::queryKeyboardModifiers();
  return mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier);
}

void QtUi::waitWindowShown() {
  // A leftover wait window is deleted first, so at most one exists; the new one takes the busy
  // indicator and the cancel permission as they stand now.
  delete waitForm_.data();
  waitForm_ = new TWaitForm(owner_);
  waitForm_->SetBusyIndicator(busy_);
  waitForm_->SetCancelAllowed(waitCancellable());
  // The form is the connection's context, so the connection goes away with the form, and
  // cancelWait is never reached through a deleted one.
  QObject::connect(waitForm_, &TWaitForm::cancelRequested, waitForm_, [this] { cancelWait(); });
  waitForm_->show();
}

void QtUi::waitWindowHidden() {
  delete waitForm_.data();
  waitForm_ = nullptr;
}

void QtUi::waitStatusChanged(const std::string& text) {
  // Status text sent while no wait window exists is dropped.
  if (waitForm_) waitForm_->SetStatus(QString::fromStdString(text));
}
