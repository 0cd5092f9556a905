// The password change dialog: confirmation mismatch, the level and its warning.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "ChangePasswordDlg.h"
#include "ModalHelper.h"

// Each private slot runs as one test under QTEST_MAIN.
class tst_ChangePasswordDlg : public QObject {
  Q_OBJECT

 private slots:
  void mismatchIsRefusedAndClearsBothEdits();
  void matchingPasswordsAcceptWithTheLevel();
  void warningOnlyForTheAdditionalPassword();
  void editsHoldEightCharacters();
};

namespace {

// Finds the edit by object name and returns null if the dialog has no child with that name.
QLineEdit* edit(QDialog& dlg, const char* name) { return dlg.findChild<QLineEdit*>(name); }

}  // namespace

void tst_ChangePasswordDlg::mismatchIsRefusedAndClearsBothEdits() {
  TChangePasswordDlg dlg("Изменение пароля счетчика", nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  QTest::keyClicks(edit(dlg, "eNewPassword"), "1234");
  QTest::keyClicks(edit(dlg, "eConfirm"), "4321");
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The handler must be scheduled before the click, because the click blocks in the message box's
  // own event loop until the handler accepts it.
  whenModal<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->accept();
  });
  QTest::mouseClick(dlg.findChild<QPushButton*>("WriteBtn"), Qt::LeftButton);
  QCOMPARE(title, QString("Ошибка ввода"));
  QCOMPARE(text, QString("Подтверждение пароля не соответствует новому паролю !\nПовторите ввод."));
  QCOMPARE(icon, QMessageBox::Critical);
  // After a mismatch the dialog stays open, both edits are empty and the focus is back on the
  // first edit.
  QVERIFY(dlg.isVisible());
  QCOMPARE(edit(dlg, "eNewPassword")->text(), QString());
  QCOMPARE(edit(dlg, "eConfirm")->text(), QString());
  QCOMPARE(dlg.focusWidget(), edit(dlg, "eNewPassword"));
}

void tst_ChangePasswordDlg::matchingPasswordsAcceptWithTheLevel() {
  TChangePasswordDlg dlg("Изменение пароля контроллера", nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  // Level starts at 0 for the main password; choosing rbAdditional makes it 1.
  QCOMPARE(dlg.Level(), 0);
  QTest::mouseClick(dlg.findChild<QRadioButton*>("rbAdditional"), Qt::LeftButton);
  QTest::keyClicks(edit(dlg, "eNewPassword"), "abc");
  QTest::keyClicks(edit(dlg, "eConfirm"), "abc");
  QTest::mouseClick(dlg.findChild<QPushButton*>("WriteBtn"), Qt::LeftButton);
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(dlg.NewPassword(), QString("abc"));
  QCOMPARE(dlg.Level(), 1);
}

void tst_ChangePasswordDlg::warningOnlyForTheAdditionalPassword() {
  TChangePasswordDlg dlg("Изменение пароля счетчика", nullptr);
  auto* warning = dlg.findChild<QLabel*>("lWarning");
  // isVisibleTo checks visibility relative to the dialog, so the test works without showing it.
  QVERIFY(!warning->isVisibleTo(&dlg));
  dlg.findChild<QRadioButton*>("rbAdditional")->setChecked(true);
  QVERIFY(warning->isVisibleTo(&dlg));
  dlg.findChild<QRadioButton*>("rbMain")->setChecked(true);
  QVERIFY(!warning->isVisibleTo(&dlg));
}

void tst_ChangePasswordDlg::editsHoldEightCharacters() {
  TChangePasswordDlg dlg("Изменение пароля счетчика", nullptr);
  // Ten characters are typed but the edit keeps eight, its maximum length; the confirmation edit
  // has the same limit.
  QTest::keyClicks(edit(dlg, "eNewPassword"), "1234567890");
  QCOMPARE(edit(dlg, "eNewPassword")->text(), QString("12345678"));
  QCOMPARE(edit(dlg, "eConfirm")->maxLength(), 8);
}

QTEST_MAIN(tst_ChangePasswordDlg)
#include "tst_ChangePasswordDlg.moc"
