// The connection settings dialog: the description each page writes, descriptions that
// come back unchanged, types without a page, refused characters and the address edit.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>

#include "ConfigDlg.h"
#include "ConnectionDialog.h"
#include "ModalHelper.h"
#include "QtUi.h"
#include "TempDir.h"

// Members are built in declaration order: home_ creates the folder before folder_ points
// GSM_SERVICE_HOME at it. ui_ is installed in initTestCase.
class tst_ConfigDlg : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void eachPageWritesItsDescription_data();
  void eachPageWritesItsDescription();
  void acceptedUnchanged_data();
  void acceptedUnchanged();
  void typeWithoutPageKeptUntilAPageIsPicked();
  void unparsableDescriptionOpensEmpty();
  void forbiddenCharactersRefused_data();
  void forbiddenCharactersRefused();
  void baudThatIsNotANumberKeepsTheDialogOpen();
  void addressOver255BecomesZero();
  void serialNumberControls();

 private:
  TempDir home_;
  ScopedProgramFolder folder_{home_.path()};
  QtUi ui_;
};

namespace {

// The ports this machine pretends to have.
void pinPorts(const std::string& home) {
  // The links point to /dev/null, so only their names matter; COM4 is left out.
  std::filesystem::create_directories(home + "/ports");
  for (const char* n : {"COM1", "COM2", "COM3", "COM5"})
    std::filesystem::create_symlink("/dev/null", home + "/ports/" + n);
}

QTabWidget* pages(TConfigDlg& dlg) { return dlg.findChild<QTabWidget*>("pcPorts"); }

void pickPage(TConfigDlg& dlg, const QString& caption) {
  QTabWidget* tabs = pages(dlg);
  QTabBar* bar = tabs->tabBar();
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == caption) {
      // Clicks the centre of the tab on the tab bar, so the page changes the way a user's click
      // would change it.
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      return;
    }
  QFAIL(qPrintable("no page " + caption));
}

// "name=value": line edits take the text, lists the item, check boxes 1 or 0.
void setControl(QWidget* scope, const QString& assignment) {
  // section('=', 1) keeps everything after the first '=': "eName=Щит=2" sets eName to "Щит=2".
  const QString name = assignment.section('=', 0, 0);
  const QString value = assignment.section('=', 1);
  QWidget* w = scope->findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(value);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Editable lists such as the baud rate take free text; the others must already contain the
    // item.
    if (c->isEditable()) {
      c->setEditText(value);
    } else {
      const int i = c->findText(value);
      QVERIFY2(i >= 0, qPrintable(assignment));
      c->setCurrentIndex(i);
    }
  } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
    // Only "1" checks the box; any other value clears it.
    b->setChecked(value == "1");
  } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
    // toInt gives 0 for text that is not a number.
    s->setValue(value.toInt());
  } else {
    QFAIL(qPrintable("cannot set " + name));
  }
}

void clickOk(TConfigDlg& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>("OkBtn"), Qt::LeftButton); }

}  // namespace

void tst_ConfigDlg::initTestCase() {
  pinPorts(home_.path());
  // With QtUi installed, the dialog's messages appear as real QMessageBox windows, which whenModal
  // can answer.
  setUi(&ui_);
}

void tst_ConfigDlg::cleanupTestCase() { setUi(nullptr); }

// Each row gives a page caption, the controls to set and the exact description that pressing OK
// must produce; an empty field shows up as two commas in a row.
void tst_ConfigDlg::eachPageWritesItsDescription_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("controls");
  QTest::addColumn<QString>("expected");
  // COM3 becomes the leading 3 and the answer timeout 700 fills the sixth field.
  QTest::newRow("optical") << "Опто" << QStringList{"cbPort=COM3", "eAnswerTimeout=700"} << "Подключение_2=Opto(3,,,,,700)";
  QTest::newRow("rs232") << "RS232"
                         << QStringList{"cbPort=COM2",         "cbBaudRate=19200", "cbParity=четность",
                                        "cbStopBits=2",        "cbFlowControl=переключение RTS ",
                                        "eInterval=30",        "chkEcho=1"}
                         << "Подключение_2=RS232(2,19200,even,togle,2,,30,1)";
  QTest::newRow("rs485 with address") << "RS485" << QStringList{"cbPort=COM5", "cbFlowControl=нет", "eNetAdr=5"}
                                      << "Подключение_2=RS485[5,0,,0](5,,,no)";
  QTest::newRow("plc modem") << "PLCМодем" << QStringList{"cbBaudRate=1200"} << "Подключение_2=PLCModem(,1200)";
  QTest::newRow("modem") << "Модем"
                         << QStringList{"edTelNumber=5551234", "cbTypeDial=тональный", "cbNumPort=COM3",
                                        "edInitString=&F",    "edWaitConnect=45",     "eTimeout=0",
                                        "cbBaudrate=19200",   "useRLSD=0"}
                         << "Подключение_2=Модем(T5551234,3,&F,45,0,19200,0)";
  QTest::newRow("modem pulse, defaults") << "Модем" << QStringList{"edTelNumber=123", "cbTypeDial=импульсный"}
                                         << "Подключение_2=Модем(P123)";
  QTest::newRow("tcp") << "TCP/IP" << QStringList{"eHost=10.0.0.7", "ePort=4001", "eDelayBeforeSend=40"}
                       << "Подключение_2=XPort(10.0.0.7,4001,5000,0,10000,200,40)";
  QTest::newRow("clou") << "CLOU" << QStringList{"cbPort=COM37", "cbBaudRate=2400", "cbParity=четность"}
                        << "Подключение_2=CLOU(37,2400,even)";
  QTest::newRow("serial mask and extended")
      << "Опто" << QStringList{"chkUseSerial=1", "cbSerial=1020", "chkExtended=1", "eRetries=2"}
      << "Подключение_2=Opto[0,2,1020????,1]";
}

void tst_ConfigDlg::eachPageWritesItsDescription() {
  QFETCH(QString, page);
  QFETCH(QStringList, controls);
  QFETCH(QString, expected);
  // The dialog starts from "Подключение_2=Opto(1)", so the name Подключение_2 is carried into the
  // result on every page.
  TConfigDlg dlg(SettingsFromDescription("Подключение_2=Opto(1)"), nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  pickPage(dlg, page);
  QWidget* shown = pages(dlg)->currentWidget();
  for (const QString& c : controls) {
    // Control names appear on several pages, for example cbPort, so the shown page is searched
    // first. Controls outside the pages, such as eNetAdr or chkUseSerial, are found in the whole
    // dialog.
    QWidget* scope = shown->findChild<QWidget*>(c.section('=', 0, 0)) ? shown : &dlg;
    setControl(scope, c);
  }
  clickOk(dlg);
  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(QString::fromStdString(dlg.Description()), expected);
}

// Each description must come back identical after OK, and page is the tab that must be current
// when the dialog opens.
void tst_ConfigDlg::acceptedUnchanged_data() {
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("page");
  QTest::newRow("optical timeouts") << "Opto(3,,,,,500,20)" << "Опто";
  QTest::newRow("rs232 serial number") << "Щит=RS232[0,0,10203040,1](2)" << "RS232";
  QTest::newRow("rs485 toggling") << "Подключение_1=RS485[5,2,,0](3,,,togle)" << "RS485";
  QTest::newRow("plc modem") << "PLCModem(2,1200,,,,0,0,1)" << "PLCМодем";
  QTest::newRow("modem") << "Модем[1,0,,0](P5551234,3,&F,45,0,19200,0)" << "Модем";
  QTest::newRow("tcp") << "XPort(10.0.0.7,4001,5000,0,10000,200,25)" << "TCP/IP";
  QTest::newRow("clou place") << "CLOU_5=CLOU(5,2400,even)" << "CLOU";
}

// Through the function the main window calls, answered by pressing "Ввод".
void tst_ConfigDlg::acceptedUnchanged() {
  QFETCH(QString, description);
  QFETCH(QString, page);
  QString shownPage;
  // Scheduled before the call, because RunConnectionDialog blocks in the dialog's exec until OK is
  // clicked.
  whenModal<TConfigDlg>([&](TConfigDlg* dlg) {
    shownPage = pages(*dlg)->tabText(pages(*dlg)->currentIndex());
    clickOk(*dlg);
  });
  const std::string result =
      RunConnectionDialog(nullptr, "Редактирование текущего подключения", description.toStdString());
  QCOMPARE(shownPage, page);
  QCOMPARE(QString::fromStdString(result), description);
}

void tst_ConfigDlg::typeWithoutPageKeptUntilAPageIsPicked() {
  // A type with no page, such as MBUS or CL, comes back as it was, and the lKept notice is shown.
  for (const char* text : {"Шина=MBUS[3,0,,0](4,2400)", "CL(3)"}) {
    TConfigDlg dlg(SettingsFromDescription(text), nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(dlg.findChild<QLabel*>("lKept")->isVisible());
    clickOk(dlg);
    QCOMPARE(QString::fromStdString(dlg.Description()), QString(text));
  }
  TConfigDlg dlg(SettingsFromDescription("Шина=MBUS[3,0,,0](4,2400)"), nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  pickPage(dlg, "RS232");
  QVERIFY(!dlg.findChild<QLabel*>("lKept")->isVisible());
  clickOk(dlg);
  // After RS232 is picked, the name and the square-bracket values stay, while the round-bracket
  // values of the old type are dropped.
  QCOMPARE(QString::fromStdString(dlg.Description()), QString("Шина=RS232[3,0,,0]"));
}

void tst_ConfigDlg::unparsableDescriptionOpensEmpty() {
  {
    // "Ввод" without a page picked gives nothing back: the line the user could not
    // read stays as it was instead of turning into an optical port.
    TConfigDlg dlg(SettingsFromDescription("Щит RS232(2)"), nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QLabel* notice = dlg.findChild<QLabel*>("lKept");
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains("Щит RS232(2)"), qPrintable(notice->text()));
    clickOk(dlg);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // An empty description is the result here, not an optical port with defaults.
    QCOMPARE(QString::fromStdString(dlg.Description()), QString());
  }
  TConfigDlg dlg(SettingsFromDescription("Щит=Телефон[7](1)"), nullptr);
  // A description the dialog does not parse leaves the name and the address at their empty
  // defaults.
  QCOMPARE(dlg.findChild<QLineEdit*>("eName")->text(), QString());
  QCOMPARE(dlg.findChild<QSpinBox*>("eNetAdr")->value(), 0);
  // No page is the edited one, so every page shows its defaults.
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  pickPage(dlg, "RS485");
  clickOk(dlg);
  // A page with all its defaults writes only its type name.
  QCOMPARE(QString::fromStdString(dlg.Description()), QString("RS485"));
}

// Each row gives the page, the control, the refused text and the field name that the error message
// must quote.
void tst_ConfigDlg::forbiddenCharactersRefused_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("field");
  QTest::newRow("name =") << "Опто" << "eName" << "Щит=2" << "Название подключения";
  QTest::newRow("name [") << "Опто" << "eName" << "Щит[2" << "Название подключения";
  QTest::newRow("phone ,") << "Модем" << "edTelNumber" << "555,1234" << "Номер телефона";
  QTest::newRow("init )") << "Модем" << "edInitString" << "&F)" << "Строка инициализации";
  QTest::newRow("init (") << "Модем" << "edInitString" << "(&F" << "Строка инициализации";
  QTest::newRow("host ]") << "TCP/IP" << "eHost" << "10.0.0.7]" << "IP адрес";
  QTest::newRow("mask ,") << "Опто" << "cbSerial" << "10,2" << "Маска S/N";
}

void tst_ConfigDlg::forbiddenCharactersRefused() {
  QFETCH(QString, page);
  QFETCH(QString, control);
  QFETCH(QString, text);
  QFETCH(QString, field);
  TConfigDlg dlg(SettingsFromDescription("Opto"), nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  pickPage(dlg, page);
  // The serial number box is turned on so that the mask row can edit cbSerial.
  setControl(&dlg, "chkUseSerial=1");
  setControl(&dlg, control + "=" + text);
  QString title, message;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    message = box->text();
    box->accept();
  });
  clickOk(dlg);
  QCOMPARE(title, QString("Ошибка"));
  QVERIFY2(message.contains("\"" + field + "\""), qPrintable(message));
  QVERIFY(dlg.isVisible());
  // The dialog was never closed, so the result stays Rejected and the description stays empty.
  QCOMPARE(dlg.result(), int(QDialog::Rejected));
  QVERIFY(dlg.Description().empty());
}

void tst_ConfigDlg::baudThatIsNotANumberKeepsTheDialogOpen() {
  TConfigDlg dlg(SettingsFromDescription("RS232(2)"), nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  // The description is of type RS232, so that page is the current one when the dialog opens.
  auto* baud = pages(dlg)->currentWidget()->findChild<QComboBox*>("cbBaudRate");
  baud->setEditText("");
  QTest::keyClicks(baud, "96x");
  // The baud rate edit accepts only digits, so the x is dropped.
  QCOMPARE(baud->currentText(), QString("96"));  // digits only
  // An empty baud rate brings up an error box and keeps the dialog open.
  baud->setEditText("");
  bool shown = false;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    shown = true;
    box->accept();
  });
  clickOk(dlg);
  QVERIFY(shown);
  QVERIFY(dlg.isVisible());
  QVERIFY(dlg.Description().empty());
}

void tst_ConfigDlg::addressOver255BecomesZero() {
  TConfigDlg dlg(SettingsFromDescription("Opto"), nullptr);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  auto* address = dlg.findChild<QSpinBox*>("eNetAdr");
  address->selectAll();
  // A value over 255 becomes 0 in both the value and the shown text; the retries box does the same
  // with 256.
  QTest::keyClicks(address, "300");
  QCOMPARE(address->value(), 0);
  QCOMPARE(address->text(), QString("0"));  // what the user sees, not only the value
  address->selectAll();
  QTest::keyClicks(address, "42");
  QCOMPARE(address->value(), 42);
  auto* retries = dlg.findChild<QSpinBox*>("eRetries");
  retries->selectAll();
  QTest::keyClicks(retries, "256");
  QCOMPARE(retries->value(), 0);
  clickOk(dlg);
  // The address 42 becomes the first bracket field and the retries 0 the second.
  QCOMPARE(QString::fromStdString(dlg.Description()), QString("Opto[42,0,,0]"));
}

void tst_ConfigDlg::serialNumberControls() {
  // The saved serial numbers are read when the dialog is built. The file is removed right after
  // construction, so the list must come from that moment.
  home_.write("sn_save.cfg", "10203040\r\n1020????\r\n");
  TConfigDlg dlg(SettingsFromDescription("RS485[0,0,1020,0](3)"), nullptr);
  std::filesystem::remove(home_.file("sn_save.cfg"));
  auto* serial = dlg.findChild<QComboBox*>("cbSerial");
  auto* use = dlg.findChild<QCheckBox*>("chkUseSerial");
  QCOMPARE(serial->count(), 2);
  QCOMPARE(serial->itemText(1), QString("1020????"));
  // The current text 1020 comes from the description, not from the list.
  QCOMPARE(serial->currentText(), QString("1020"));
  QVERIFY(use->isChecked());
  QVERIFY(serial->isEnabled());
  QVERIFY(dlg.findChild<QPushButton*>("btnLoad")->isEnabled());
  // btnFind stays disabled here even while the serial number box is on.
  QVERIFY(!dlg.findChild<QPushButton*>("btnFind")->isEnabled());
  use->setChecked(false);
  QVERIFY(!serial->isEnabled());
  QVERIFY(!dlg.findChild<QPushButton*>("btnLoad")->isEnabled());
  clickOk(dlg);
  // With the serial number box off, the whole square-bracket part is left out.
  QCOMPARE(QString::fromStdString(dlg.Description()), QString("RS485(3)"));

  TConfigDlg plain(SettingsFromDescription("RS485(3)"), nullptr);
  // Without a serial number, the box shows the all-? mask and is disabled.
  QCOMPARE(plain.findChild<QComboBox*>("cbSerial")->currentText(), QString("????????"));
  QVERIFY(!plain.findChild<QComboBox*>("cbSerial")->isEnabled());
}

QTEST_MAIN(tst_ConfigDlg)
#include "tst_ConfigDlg.moc"
