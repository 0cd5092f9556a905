// The modem configuration dialog: its controls and their rules, and whole runs through
// the dialog against meter-sim's AT modem on a pty: a GSM modem prepared for the meter
// with its PIN, a SIM that two wrong PINs leave unlocked for a third, and a run from the
// main window whose own modem link holds the same port.
#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConfigModemDlg.h"
#include "Device.h"
#include "MainForm.h"
#include "ModalHelper.h"
#include "Process.h"
#include "QtUi.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "WaitForm.h"

namespace {

// Looks the name up among all descendants, since findChild searches recursively by default, and
// stops the whole run with qFatal when nothing matches. A renamed control then fails at once
// instead of handing a null pointer to the check that follows.
template <typename W>
W* child(QObject& parent, const char* name) {
  W* w = parent.findChild<W*>(name);
  if (!w) qFatal("no %s", name);
  return w;
}

// Gathers every entry's text in list order, so a whole combo box can be compared with a
// QStringList in one QCOMPARE.
QStringList items(QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

// Matches on the exact caption text, for labels that have no object name to look them up by.
bool hasLabel(QWidget& dlg, const QString& text) {
  for (auto* l : dlg.findChildren<QLabel*>())
    if (l->text() == text) return true;
  return false;
}

// Picks an entry the way a person does: the list's own signal follows.
void pick(QComboBox* box, const QString& text) {
  // findText matches the whole text exactly and case-sensitively, so the entry must be spelled as
  // the list shows it.
  const int i = box->findText(text);
  if (i < 0) qFatal("no entry %s", qPrintable(text));
  box->setCurrentIndex(i);
  // setCurrentIndex alone does not emit activated, which Qt reserves for user choices; emitting it
  // by hand is what reaches slots wired to that signal.
  emit box->activated(i);
}

// Screenshots for a person to look at, when the run asks for them (under Xvfb).
void shot(QWidget& window, const char* name) {
  const QByteArray dir = qgetenv("GSM_MODEM_SHOTS");
  // Without GSM_MODEM_SHOTS nothing is grabbed or written, so ordinary runs leave no files.
  if (dir.isEmpty()) return;
  // The whole screen is grabbed so that a modal box over the window appears in the picture too.
  // When the platform gives no screen picture, the widget's own rendering is used instead.
  QPixmap screen = window.screen() ? window.screen()->grabWindow(0) : QPixmap();
  if (screen.isNull()) screen = window.grab();
  screen.save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Time for a window to reach the screen before its picture is taken.
int shotPause() { return qEnvironmentVariableIsSet("GSM_MODEM_SHOTS") ? 500 : 0; }

std::string shippedModemsCfg() {
  // Opened in binary mode so the file's CR LF line ends reach the test's modems.cfg unchanged.
  std::ifstream in(MODEMS_CFG_PATH, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The entry text that selects the GSM modem in the types list. That list is filled from the
// modems.cfg section names, so pick aborts if the shipped file names it differently.
constexpr const char* kGsmType = "GSM-модем (3GPP TS 27.007)";

}  // namespace

class tst_ConfigModemDlg : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void controlsListsAndTheirRules();
  void withoutModemsCfgNothingRuns();
  void configuresAGsmModemForTheMeterWithItsPin();
  void twoWrongPinsEndTheRunBeforeAThird();
  void theMainWindowLetsGoOfItsModemLinkOnTheSamePort();

 private:
  // Starts meter-sim as an AT modem behind COM7 in the test's home, with the given options
  // appended to its command line.
  void startSim(std::vector<std::string> options);
  // The modem's log: every line meter-sim printed after its ready line.
  std::vector<std::string> simLog() const;

  // A fresh temporary folder for each test, which holds modems.cfg, sim.out and the ports folder.
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<ScopedProgramFolder> folder_;
  QtUi ui_;
  // The running meter-sim; resetting it ends the process.
  std::unique_ptr<BackgroundProcess> sim_;
};

// Each test gets its own home and program folder, and the real Qt UI unless the test installs a
// RecordingUi over it.
void tst_ConfigModemDlg::init() {
  home_ = std::make_unique<TempDir>();
  folder_ = std::make_unique<ScopedProgramFolder>(home_->path());
  setUi(&ui_);
}

void tst_ConfigModemDlg::cleanup() {
  // The simulator is stopped first and the home deleted last, because the simulator writes into
  // that home.
  sim_.reset();
  setUi(nullptr);
  folder_.reset();
  home_.reset();
}

void tst_ConfigModemDlg::startSim(std::vector<std::string> options) {
  std::vector<std::string> argv{METER_SIM_PATH, "--modem", "--com", "7", "--home", home_->path()};
  argv.insert(argv.end(), options.begin(), options.end());
  sim_ = std::make_unique<BackgroundProcess>(argv, home_->file("sim.out"));
  // The dialog lists ports it can find, so the test waits until the simulator has created its COM7
  // entry.
  QVERIFY(waitForPath(home_->file("ports/COM7")));
}

std::vector<std::string> tst_ConfigModemDlg::simLog() const {
  // The empty prefix matches every line of sim.out; the first line is the ready line and is
  // dropped.
  auto lines = linesStartingWith(home_->file("sim.out"), "");
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

void tst_ConfigModemDlg::controlsListsAndTheirRules() {
  // Three types, in this order: five speeds for Beta, five with the first two empty for "Upper
  // three", and only four for Broken.
  home_->write("modems.cfg",
               "[Beta]\r\nspeed_slave=a;b;c;d;e\r\n[Upper three]\r\nspeed_slave=;;c;d;e\r\n"
               "[Broken]\r\nspeed_slave=a;b;c;d\r\n");
  // Messages are recorded instead of shown, so an error can be compared as text and no box blocks
  // the test.
  RecordingUi recording;
  setUi(&recording);
  TConfigModemDlg dlg(nullptr);
  QCOMPARE(dlg.windowTitle(), QString("Конфигурирование модема "));
  for (const char* text : {"Подключите модем к порту компьютера", "Выберите тип модема:",
                           "Выберите место подключения модема :"})
    QVERIFY2(hasLabel(dlg, text), text);
  QCOMPARE(child<QLabel>(dlg, "lbForSpeed")->text(), QString("Выберите скорость обмена с модемом:"));
  QCOMPARE(child<QLabel>(dlg, "lbForNumRing")->text(),
           QString("Установите количество звонков после которых модем ответит на входящий вызов"));
  auto* types = child<QComboBox>(dlg, "cbTypeModems");
  auto* place = child<QComboBox>(dlg, "cbPlaceConnect");
  auto* speed = child<QComboBox>(dlg, "cbBaudRate");
  auto* rings = child<QComboBox>(dlg, "cbNumRings");
  auto* ok = child<QPushButton>(dlg, "OKBtn");
  QCOMPARE(items(types), (QStringList{"Beta", "Upper three", "Broken"}));  // file order
  QCOMPARE(types->currentIndex(), 0);
  QCOMPARE(items(place), (QStringList{"на стороне компьютера", "на стороне электросчетчика"}));
  QCOMPARE(place->currentIndex(), 0);
  QCOMPARE(items(speed), (QStringList{"1200", "2400", "4800", "9600", "19200"}));
  QCOMPARE(speed->currentText(), QString("9600"));
  QVERIFY(speed->isEditable());
  QCOMPARE(rings->count(), 10);
  QCOMPARE(rings->currentText(), QString("1"));
  // The rings list stays disabled while the modem sits on the computer side, which is the default
  // place.
  QVERIFY(!rings->isEnabled());
  QCOMPARE(ok->text(), QString("Ввод"));
  QVERIFY(ok->isDefault());
  QCOMPARE(child<QPushButton>(dlg, "CancelBtn")->text(), QString("Отмена"));
  // A well-formed first type raises no message at construction.
  QVERIFY(recording.shown.empty());

  pick(place, "на стороне электросчетчика");
  QVERIFY(rings->isEnabled());
  QVERIFY(child<QLabel>(dlg, "lbForNumRing")->isEnabled());
  QVERIFY(speed->isEnabled());

  // The two empty entries are dropped, which leaves 4800, 9600 and 19200.
  pick(types, "Upper three");
  QCOMPARE(items(speed), (QStringList{"4800", "9600", "19200"}));
  QCOMPARE(speed->currentText(), QString());  // no fourth entry: nothing chosen
  // A type with four speeds is reported as a damaged file, and the speeds of the type before it
  // stay in the list.
  pick(types, "Broken");
  QCOMPARE(recording.shown, std::vector<std::string>{"Ошибка: Поврежден файл 'modems.cfg'"});
  QCOMPARE(items(speed), (QStringList{"4800", "9600", "19200"}));

  // What is typed is what the model holds.
  speed->lineEdit()->setText("12000");
  QCOMPARE(QString::fromStdString(dlg.Model().SpeedText()), QString("12000"));
  // Moving back to the computer side disables the rings again but keeps the speed that was typed.
  pick(place, "на стороне компьютера");
  QVERIFY(!rings->isEnabled());
  QCOMPARE(speed->currentText(), QString("12000"));
}

void tst_ConfigModemDlg::withoutModemsCfgNothingRuns() {
  RecordingUi recording;
  setUi(&recording);
  // The fresh home has no modems.cfg, so construction already reports the damaged file and the
  // types list stays empty.
  TConfigModemDlg dlg(nullptr);
  QCOMPARE(recording.shown, std::vector<std::string>{"Ошибка: Поврежден файл 'modems.cfg'"});
  QCOMPARE(child<QComboBox>(dlg, "cbTypeModems")->count(), 0);
  dlg.show();
  // Pressing OK reports the same error a second time and leaves the dialog open.
  QTest::mouseClick(child<QPushButton>(dlg, "OKBtn"), Qt::LeftButton);
  QCOMPARE(recording.shown.size(), std::size_t{2});
  QCOMPARE(recording.shown[1], std::string("Ошибка: Поврежден файл 'modems.cfg'"));
  QVERIFY(dlg.isVisible());
}

void tst_ConfigModemDlg::configuresAGsmModemForTheMeterWithItsPin() {
  // The simulated SIM asks for the PIN 2468, and the modem's readiness is delayed by 400.
  startSim({"--modem-sim", "pin", "--modem-pin", "2468", "--modem-ready-after", "400"});
  home_->write("modems.cfg", shippedModemsCfg());
  TConfigModemDlg dlg(nullptr);
  dlg.show();
  pick(child<QComboBox>(dlg, "cbNumPort"), "COM7");
  pick(child<QComboBox>(dlg, "cbTypeModems"), kGsmType);
  pick(child<QComboBox>(dlg, "cbPlaceConnect"), "на стороне электросчетчика");
  pick(child<QComboBox>(dlg, "cbNumRings"), "3");
  // For the GSM type on the meter side, the speed chosen by default is 9600.
  QCOMPARE(child<QComboBox>(dlg, "cbBaudRate")->currentText(), QString("9600"));
  QTest::qWait(shotPause());
  shot(dlg, "dialog");

  // These values are filled inside the modal handlers and checked only after the click returns,
  // because the handlers run in nested event loops during that click.
  QString pinTitle, pinPrompt, reportTitle, reportText;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  bool refusedToClose = false, okRefused = false, waitWithoutCancel = false;
  // Registers a handler for the next QInputDialog that opens, which is the PIN prompt raised
  // during the run started by the click below.
  whenModal<QInputDialog>([&](QInputDialog* box) {
    pinTitle = box->windowTitle();
    pinPrompt = box->labelText();
    echo = box->textEchoMode();
    // The run is under way: "Отмена", Esc and the close box do nothing.
    dlg.reject();
    dlg.close();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    refusedToClose = dlg.isVisible() && dlg.Running();
    okRefused = !child<QPushButton>(dlg, "OKBtn")->isEnabled();
    box->setTextValue("2468");
    // Accepting is deferred by the screenshot pause. With no shots the pause is zero and the box
    // is accepted on the next turn of the event loop.
    QTimer::singleShot(shotPause(), box, [box] {
      shot(*box, "pin-prompt");
      box->accept();
    });
    // The ten seconds the SIM gets after its PIN: the wait window has no "Отмена".
    QTimer::singleShot(3000, [&] {
      TWaitForm* wait = ui_.waitForm();
      waitWithoutCancel = wait && child<QPushButton>(*wait, "CancelBtn")->isHidden();
    });
  });
  whenModal<QMessageBox>(
      [&](QMessageBox* box) {
        reportTitle = box->windowTitle();
        reportText = box->text();
        QTimer::singleShot(shotPause(), box, [box] {
          shot(*box, "report");
          box->accept();
        });
      },
      3000);
  // The click returns only after the whole run has ended, that is after the report box was
  // accepted.
  QTest::mouseClick(child<QPushButton>(dlg, "OKBtn"), Qt::LeftButton);

  QCOMPARE(dlg.result(), int(QDialog::Accepted));
  QCOMPARE(pinTitle, QString("PIN код"));
  QVERIFY(pinPrompt.startsWith("Введите PIN код SIM карты. \n\nБудьте предельно внимательны !!!"));
  QCOMPARE(echo, QLineEdit::Password);
  QVERIFY(refusedToClose);
  QVERIFY(okRefused);
  QVERIFY(waitWithoutCancel);
  QCOMPARE(reportTitle, QString("Отчет"));
  // The report must be exactly the text ModemReport builds for the meter side at 9600.
  QCOMPARE(reportText, QString::fromStdString(ModemReport(TModemSide::Meter, 9600)));
  // Exactly what the modem was told, and nothing after: no "+++", no ATH.
  const std::vector<std::string> expected = {
      "at AT&F",        "at AT",           "at AT",       "at AT",       "at ATE1V1Q0&C1&D0",
      "at AT+CMEE=1",   "at AT+CPIN?",     "at AT+CPIN=****", "pin accepted", "at AT+CLCK=\"SC\",0,****",
      "pin lock off",   "at AT+IPR=9600",  "speed 9600",  "at ATS0=3",   "at AT&W",
      "profile saved"};
  // The PIN is masked as **** in the simulator's log. Traced through the settings above: CLCK
  // "SC",0 turns the SIM's PIN lock off, IPR=9600 fixes the speed, S0=3 answers after the three
  // rings picked, and &W stores the profile.
  QCOMPARE(simLog(), expected);
}

void tst_ConfigModemDlg::twoWrongPinsEndTheRunBeforeAThird() {
  // This time there is no readiness delay, and the same PIN 2468 is expected.
  startSim({"--modem-sim", "pin", "--modem-pin", "2468"});
  home_->write("modems.cfg", shippedModemsCfg());
  TConfigModemDlg dlg(nullptr);
  dlg.show();
  pick(child<QComboBox>(dlg, "cbNumPort"), "COM7");
  pick(child<QComboBox>(dlg, "cbTypeModems"), kGsmType);

  QStringList boxes;
  QString offeredAgain;
  // The person types 1111, reads the error, gets 1111 back, types 2222, reads the end.
  const auto readBox = [&](std::function<void()> next) {
    whenModal<QMessageBox>([&, next](QMessageBox* box) {
      boxes << box->text();
      if (next) next();
      box->accept();
    });
  };
  // Each handler registers the next one: prompt, error box, second prompt, final box.
  whenModal<QInputDialog>([&](QInputDialog* box) {
    box->setTextValue("1111");
    readBox([&] {
      whenModal<QInputDialog>([&](QInputDialog* again) {
        // The second prompt is pre-filled with the PIN that was typed first.
        offeredAgain = again->textValue();
        again->setTextValue("2222");
        readBox({});
        again->accept();
      });
    });
    box->accept();
  });
  QTest::mouseClick(child<QPushButton>(dlg, "OKBtn"), Qt::LeftButton);

  // The first box offers another try; the second ends the run.
  QCOMPARE(boxes, (QStringList{kPinRejectedRetry, kPinRejectedTwice}));
  QCOMPARE(offeredAgain, QString("1111"));
  QVERIFY(dlg.isVisible());
  QVERIFY(!dlg.Running());
  QVERIFY(child<QPushButton>(dlg, "OKBtn")->isEnabled());
  const auto log = simLog();
  // Exactly two PINs reach the SIM, so it is left with one attempt and is never locked to its PUK.
  QCOMPARE(std::count(log.begin(), log.end(), std::string("at AT+CPIN=****")), 2);
  QCOMPARE(std::count(log.begin(), log.end(), std::string("pin rejected, 1 left")), 1);
  QCOMPARE(std::count(log.begin(), log.end(), std::string("pin rejected, sim locked to its puk")), 0);
  QCOMPARE(log.back(), std::string("at AT+CPIN?"));  // asked again, and nothing more sent
}

void tst_ConfigModemDlg::theMainWindowLetsGoOfItsModemLinkOnTheSamePort() {
  // The main window's connection dials through the same modem and finds the line busy:
  // its modem port stays open on COM7 after the failed call.
  startSim({"--modem-number", "5551234=busy"});
  home_->write("modems.cfg", shippedModemsCfg());
  // The main window's modem connection, which dials the number that the simulator reports as busy.
  home_->write("connection.cfg", "Модем[1](T5551234,7)\r\n");
  QString oldCwd = QDir::currentPath();
  // The main window is run with the home as its current folder; the old folder is restored at the
  // end.
  QDir::setCurrent(QString::fromStdString(home_->path()));
  RecordingUi recording;
  setUi(&recording);
  {
    TDevice device;
    TMainForm w(device, 0);
    // The failed Read returns -1 and leaves the main window's modem port open on COM7.
    QCOMPARE(w.RunAction("Read"), std::optional<int>(-1));
    QCOMPARE(recording.shown, std::vector<std::string>{"Ошибка: Телефонная линия занята"});

    QAction* action = w.Action("ConfigModem");
    QVERIFY(action->isVisible());
    QCOMPARE(action->text(), QString("Конфигурация м&одема..."));
    bool onServiceMenu = false;
    for (QAction* menu : w.menuBar()->actions())
      if (menu->text().remove('&') == "Сервис" && menu->menu()->actions().contains(action)) onServiceMenu = true;
    QVERIFY(onServiceMenu);

    bool modal = false;
    // Runs when RunAction opens the configuration dialog; it points the dialog at the very port
    // the main window still holds.
    whenModal<TConfigModemDlg>([&](TConfigModemDlg* dlg) {
      modal = dlg->isModal();
      pick(child<QComboBox>(*dlg, "cbNumPort"), "COM7");
      QTest::mouseClick(child<QPushButton>(*dlg, "OKBtn"), Qt::LeftButton);
      if (dlg->isVisible()) dlg->reject();  // the run failed: the dialog stays for another try
    });
    const auto result = w.RunAction("ConfigModem");
    QVERIFY(modal);
    // The run succeeded despite the port the main window held: the computer-side report follows
    // the earlier busy error.
    QCOMPARE(recording.shown, (std::vector<std::string>{
                                  "Ошибка: Телефонная линия занята",
                                  "Отчет: Модем сконфигурирован для подключения к компьютеру"}));
    QCOMPARE(result, std::optional<int>(0));

    // Closed without configuring: a macro does not go on as if it had been.
    whenModal<TConfigModemDlg>([](TConfigModemDlg* dlg) { dlg->reject(); });
    // A dialog closed without configuring makes the action return -1.
    QCOMPARE(w.RunAction("ConfigModem"), std::optional<int>(-1));
  }
  const auto log = simLog();
  // Only the successful run reset the modem with AT&F, and "profile saved" stays the last line, so
  // nothing was sent to the modem afterwards, including when the main window was closed.
  QCOMPARE(std::count(log.begin(), log.end(), std::string("at AT&F")), 1);
  QCOMPARE(log.back(), std::string("profile saved"));
  QDir::setCurrent(oldCwd);
}

QTEST_MAIN(tst_ConfigModemDlg)
#include "tst_ConfigModemDlg.moc"
