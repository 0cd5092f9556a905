// The desktop Ui: message boxes and their answers, the password prompts, the input box
// and the wait window behind TWait.
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "ChangePasswordDlg.h"
#include "ModalHelper.h"
#include "PasswordDlg.h"
#include "LinkStatistics.h"
#include "QtUi.h"
#include "RussianTexts.h"
#include "WaitForm.h"

// Q_DECLARE_METATYPE lets QTest::addColumn and QFETCH carry MessageButtons and MessageAnswer
// values in the data rows; without it the typed columns do not compile.
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(MessageAnswer)

class tst_QtUi : public QObject {
  Q_OBJECT

 private slots:
  // Each test function runs with ui_ installed as the current Ui, so calls through ui() and
  // ShowError reach the QtUi under test, and cleanup leaves the global unset afterwards.
  void init() { setUi(&ui_); }
  void cleanup() { setUi(nullptr); }
  void messageAnswers_data();
  void messageAnswers();
  void errorBox();
  void passwordPrompt();
  void newPasswordPrompt();
  void inputBox();
  void waitWindow();
  void buttonsSpeakRussian_data();
  void buttonsSpeakRussian();
  void dialogButtonsSpeakRussian();
  void reportInFixedPitch();
  void qtsOwnDialogsSpeakRussian();  // installs the translation for the rest of the run: last

 private:
  // Shared by every test; waitWindow also calls it directly for setBusyIndicator and waitForm,
  // which are not reached through ui().
  QtUi ui_;
};

void tst_QtUi::messageAnswers_data() {
  QTest::addColumn<MessageButtons>("buttons");
  QTest::addColumn<MessageAnswer>("defaultAnswer");
  // A nonzero key is sent to the box instead, so the answer comes from the box's own Enter and
  // Escape handling rather than from a chosen button.
  QTest::addColumn<int>("key");  // 0: click the button of the answer
  QTest::addColumn<MessageAnswer>("answer");
  QTest::newRow("ok") << MessageButtons::Ok << MessageAnswer::Ok << 0 << MessageAnswer::Ok;
  QTest::newRow("cancel clicked") << MessageButtons::OkCancel << MessageAnswer::Ok << 0 << MessageAnswer::Cancel;
  QTest::newRow("yes clicked") << MessageButtons::YesNo << MessageAnswer::No << 0 << MessageAnswer::Yes;
  QTest::newRow("no clicked") << MessageButtons::YesNoCancel << MessageAnswer::Yes << 0 << MessageAnswer::No;
  // Enter picks the default answer, No here, not the first button of the set.
  QTest::newRow("enter takes the default") << MessageButtons::YesNoCancel << MessageAnswer::No << int(Qt::Key_Return)
                                           << MessageAnswer::No;
  QTest::newRow("enter on ok/cancel") << MessageButtons::OkCancel << MessageAnswer::Cancel << int(Qt::Key_Return)
                                      << MessageAnswer::Cancel;
  // Escape yields No even though Yes is the default, because a yes/no box has no Cancel button to
  // fall back on.
  QTest::newRow("escape on yes/no") << MessageButtons::YesNo << MessageAnswer::Yes << int(Qt::Key_Escape)
                                    << MessageAnswer::No;
  QTest::newRow("escape on ok/cancel") << MessageButtons::OkCancel << MessageAnswer::Ok << int(Qt::Key_Escape)
                                       << MessageAnswer::Cancel;
}

void tst_QtUi::messageAnswers() {
  QFETCH(MessageButtons, buttons);
  QFETCH(MessageAnswer, defaultAnswer);
  QFETCH(int, key);
  QFETCH(MessageAnswer, answer);
  // Maps an answer to the standard button to click; Ok is the fallback for any other value.
  const auto button = [](MessageAnswer a) {
    switch (a) {
      case MessageAnswer::Cancel: return QMessageBox::Cancel;
      case MessageAnswer::Yes: return QMessageBox::Yes;
      case MessageAnswer::No: return QMessageBox::No;
      default: return QMessageBox::Ok;
    }
  };
  // Flags and modality are read inside the handler because the box no longer exists once message()
  // returns.
  bool onTop = false;
  Qt::WindowModality modality = Qt::NonModal;
  // The handler must be registered before the call, since message() blocks in the box's loop until
  // the handler answers it.
  whenModal<QMessageBox>([&](QMessageBox* box) {
    onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    modality = box->windowModality();
    if (key) QTest::keyClick(box, Qt::Key(key));
    else box->button(button(answer))->click();
  });
  const auto got = ui().message(MessageIcon::Question, "Удаление подключения", "Вы уверены ?", buttons, defaultAnswer);
  QCOMPARE(int(got), int(answer));
  QVERIFY(onTop);
  // Both checks hold for every row: the box stays on top and blocks the whole application.
  QCOMPARE(modality, Qt::ApplicationModal);
}

void tst_QtUi::errorBox() {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Accepting closes the box so ShowError returns and the captured title, text and icon can be
  // checked.
  whenModal<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->accept();
  });
  ShowError("Нет связи с прибором");
  QCOMPARE(title, QString("Ошибка"));
  QCOMPARE(text, QString("Нет связи с прибором"));
  QCOMPARE(icon, QMessageBox::Warning);
}

void tst_QtUi::passwordPrompt() {
  QString caption;
  whenModal<TPasswordDlg>([&](TPasswordDlg* dlg) {
    caption = dlg->windowTitle();
    // Typing then pressing Return in the field accepts the dialog, so the entered text comes back
    // without the OK button being clicked.
    QTest::keyClicks(dlg->findChild<QLineEdit*>("ePassword"), "1234");
    QTest::keyClick(dlg->findChild<QLineEdit*>("ePassword"), Qt::Key_Return);
  });
  const auto entered = ui().askPassword("Пароль счетчика", "Введите основной пароль");
  QCOMPARE(caption, QString("Пароль счетчика"));
  QVERIFY(entered);
  QCOMPARE(QString::fromStdString(*entered), QString("1234"));

  whenModal<TPasswordDlg>([](TPasswordDlg* dlg) { dlg->findChild<QPushButton*>("CancelBtn")->click(); });
  // A cancelled prompt gives an empty result rather than an empty password.
  QVERIFY(!ui().askPassword("Пароль счетчика", "Введите основной пароль"));
}

void tst_QtUi::newPasswordPrompt() {
  whenModal<TChangePasswordDlg>([](TChangePasswordDlg* dlg) {
    dlg->findChild<QLineEdit*>("eNewPassword")->setText("5555");
    dlg->findChild<QLineEdit*>("eConfirm")->setText("5555");
    dlg->findChild<QPushButton*>("WriteBtn")->click();
  });
  const auto change = ui().askNewPassword("Изменение пароля счетчика");
  QVERIFY(change);
  QCOMPARE(QString::fromStdString(change->password), QString("5555"));
  // The change result carries the typed password together with a level, and the level is 0 here.
  QCOMPARE(change->level, 0);

  whenModal<TChangePasswordDlg>([](TChangePasswordDlg* dlg) { dlg->reject(); });
  QVERIFY(!ui().askNewPassword("Изменение пароля счетчика"));
}

void tst_QtUi::inputBox() {
  QString initial;
  // The handler records the initial text before replacing it, so the test checks both that "5" is
  // prefilled and that the accepted "7" is returned.
  whenModal<QInputDialog>([&](QInputDialog* dlg) {
    initial = dlg->textValue();
    dlg->setTextValue("7");
    dlg->accept();
  });
  const auto value = ui().inputBox("Сетевой адрес", "Адрес:", "5");
  QCOMPARE(initial, QString("5"));
  QVERIFY(value);
  QCOMPARE(QString::fromStdString(*value), QString("7"));
}

// TWait works by scope: the outer TWait creates the window, a nested one reuses it, and the window
// goes away only when the outermost ends; the QPointer becomes null on deletion, which is how that
// is checked.
void tst_QtUi::waitWindow() {
  QLabel busy;
  ui_.setBusyIndicator(&busy);
  QPointer<TWaitForm> form;
  {
    TWait outer;
    form = ui_.waitForm();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QString("Подождите !!!"));
    // The window has a fixed size of 363 by 104.
    QCOMPARE(form->size(), QSize(363, 104));
    {
      TWait inner;  // nested operations share the window
      QCOMPARE(ui_.waitForm(), form.data());
    }
    // The window is still alive after the inner TWait ends, because the outer one still holds it.
    QVERIFY(form);
    ui().setWaitStatus("Чтение данных...");
    QCOMPARE(form->Status(), QString("Чтение данных..."));
    // QTRY_VERIFY keeps the event loop running while it waits, for updates that only show after
    // events are processed.
    QTRY_VERIFY(!busy.text().isEmpty());
    // startsWith leaves room for text that follows the status.
    QTRY_VERIFY(form->findChild<QLabel*>("lStatus")->text().startsWith("Чтение данных..."));
    QVERIFY(!ui().waitCancelled());
    QTest::mouseClick(form->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
    QVERIFY(form->Cancelled());
    // A click on the form's Cancel button is seen both through the form and through the Ui.
    QVERIFY(ui().waitCancelled());
  }
  QVERIFY(!form);
  QVERIFY(busy.text().isEmpty());
  // The cancelled state does not carry over once the wait has ended.
  QVERIFY(!ui().waitCancelled());
  // Cleared so that ui_, which outlives this function, keeps no pointer to the local label.
  ui_.setBusyIndicator(nullptr);
}

namespace {

QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
  QStringList texts;
  for (auto* b : buttons) texts << b->text();
  // Sorting makes the comparisons independent of the order in which the style lays out the
  // buttons.
  texts.sort();
  return texts;
}

}  // namespace

void tst_QtUi::buttonsSpeakRussian_data() {
  QTest::addColumn<MessageButtons>("buttons");
  QTest::addColumn<QStringList>("texts");  // sorted
  // "ОК" in Cyrillic letters, as the meter's own status text.
  QTest::newRow("ok") << MessageButtons::Ok << QStringList{"\u041E\u041A"};
  QTest::newRow("ok/cancel") << MessageButtons::OkCancel << QStringList{"\u041E\u041A", "Отмена"};
  QTest::newRow("yes/no") << MessageButtons::YesNo << QStringList{"Да", "Нет"};
  QTest::newRow("yes/no/cancel") << MessageButtons::YesNoCancel << QStringList{"Да", "Нет", "Отмена"};
}

void tst_QtUi::buttonsSpeakRussian() {
  QFETCH(MessageButtons, buttons);
  QFETCH(QStringList, texts);
  QStringList shown;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    shown = buttonTexts(box->buttons());
    // Escape closes every button set, so no row needs to know which button to press.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  ui().message(MessageIcon::Question, "Вопрос", "Продолжить ?", buttons, MessageAnswer::Ok);
  QCOMPARE(shown, texts);
}

// The button texts are collected first and compared at the end, after all four dialogs have
// returned.
void tst_QtUi::dialogButtonsSpeakRussian() {
  QStringList password, change, mismatch, input;
  whenModal<TPasswordDlg>([&](TPasswordDlg* dlg) {
    password = buttonTexts(dlg->findChild<QDialogButtonBox*>()->buttons());
    dlg->reject();
  });
  ui().askPassword("Пароль счетчика", "Введите основной пароль");
  whenModal<TChangePasswordDlg>([&](TChangePasswordDlg* dlg) {
    change = buttonTexts(dlg->findChild<QDialogButtonBox*>()->buttons());
    dlg->findChild<QLineEdit*>("eNewPassword")->setText("1");
    dlg->findChild<QLineEdit*>("eConfirm")->setText("2");
    // The confirmation mismatch box comes up from inside the click.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      mismatch = buttonTexts(box->buttons());
      box->accept();
      // The reject is queued so the change dialog closes after the mismatch box's loop has
      // returned, not from inside it.
      QTimer::singleShot(0, dlg, &QDialog::reject);
    });
    dlg->findChild<QPushButton*>("WriteBtn")->click();
  });
  ui().askNewPassword("Изменение пароля счетчика");
  whenModal<QInputDialog>([&](QInputDialog* dlg) {
    input = buttonTexts(dlg->findChild<QDialogButtonBox*>()->buttons());
    dlg->reject();
  });
  ui().inputBox("Сетевой адрес", "Адрес:", "5");
  // The extra parentheses keep the commas of the list from splitting the QCOMPARE macro arguments.
  QCOMPARE(password, (QStringList{"Ввод", "Отмена"}));
  QCOMPARE(change, (QStringList{"Записать", "Отмена"}));
  QCOMPARE(mismatch, QStringList{"\u041E\u041A"});
  QCOMPARE(input, (QStringList{"\u041E\u041A", "Отмена"}));
}

// For each line with a colon, the value's start is measured as the pixel width of the text before
// it; equal widths on every line show the label lays the report out so that the values line up.
void tst_QtUi::reportInFixedPitch() {
  TLinkStatistics s;
  s.transactions = 12;
  s.successful = 11;
  s.bytesReceived = 4096;
  QString text;
  QList<qreal> valueStarts;  // pixels from the left edge of the text to each value
  QStringList buttons;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    // The label is found by its object name.
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    text = label->text();
    const QFontMetricsF metrics(label->font());
    for (const QString& line : text.split('\n')) {
      // The last colon on a line separates the label from its value; lines without a colon are
      // skipped.
      const auto colon = line.lastIndexOf(':');
      if (colon < 0) continue;
      qsizetype value = colon + 1;
      while (value < line.size() && line[value].isSpace()) ++value;
      // The value index is moved past the colon and the spaces that follow it, and the width of
      // everything before that index is recorded.
      valueStarts << metrics.horizontalAdvance(line.left(value));
    }
    buttons = buttonTexts(box->buttons());
    box->button(QMessageBox::Yes)->click();
  });
  const auto answer = ui().report(MessageIcon::Question, kStatisticsTitle, StatisticsReportText(s),
                                  MessageButtons::YesNo, MessageAnswer::No);
  QCOMPARE(int(answer), int(MessageAnswer::Yes));
  QCOMPARE(text, QString::fromStdString(StatisticsReportText(s)));
  // What the engineer sees: every value starts at the same place on the screen.
  QCOMPARE(valueStarts.size(), 10);
  for (qreal start : valueStarts) QCOMPARE(start, valueStarts.front());
  QCOMPARE(buttons, (QStringList{"Да", "Нет"}));
}

void tst_QtUi::qtsOwnDialogsSpeakRussian() {
  // The translation comes with the Debian package the install script brings in.
  QVERIFY(InstallRussianTranslation(*qApp));
  QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
  QStringList texts = buttonTexts(box.buttons());
  // Mnemonic ampersands are stripped, since translated texts may carry them.
  texts.replaceInStrings("&", "");
  QCOMPARE(texts, (QStringList{"Да", "Нет", "Отмена"}));
}

QTEST_MAIN(tst_QtUi)
#include "tst_QtUi.moc"
