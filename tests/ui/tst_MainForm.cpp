// The main window on the offscreen platform: first start, connection naming, the
// address edit, the guarded runner and its lock, service commands against meter-sim,
// and the window placement.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "ConfigModemDlg.h"
#include "ConnectionStore.h"
#include "Device.h"
#include "IniFile.h"
#include "MainForm.h"
#include "ModalHelper.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

// Drives the main window, without a live display, through its connection list, address edit,
// guarded runner, macro runner and service commands, and checks what it shows, what it sends and
// what it writes to disk. Each test gets a fresh temporary folder that serves as both program
// folder and working directory, so connection.cfg, zpr417.cfg, modems.cfg and the macro files it
// writes are the ones the window reads. A RecordingUi is installed before any window is built, so
// messages land in ui_.shown instead of blocking. Tests that talk to a meter start meter-sim on a
// pty as COM5 and wait for its port file before the window opens a link.
class tst_MainForm : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    // Saved so cleanup can put it back; macro names such as "job.qlm" are relative and resolve
    // against the temporary folder only while it is the working directory.
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    ui_ = RecordingUi{};
    setUi(&ui_);
  }
  void cleanup() {
    // The UI hook is dropped before the folder goes, and the working directory is restored before
    // the temporary folder is deleted, so nothing is left pointing into a removed directory.
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void firstStartShowsTheOpticalPortAlone() {
    TDevice device;
    TMainForm w(device, 0);
    // With no connection.cfg the list holds only the optical entry, so deleting it is disabled and
    // its address reads as 0.
    QCOMPARE(w.ConnectionBox()->count(), 1);
    QCOMPARE(w.ConnectionBox()->currentText(), QString("Opto(1)"));
    QVERIFY(!w.Action("DeleteConnection")->isEnabled());
    QCOMPARE(w.AddressEdit()->text(), QString("0"));
    QCOMPARE(w.windowTitle(), QString("Сервис для модуля расширения «GSM-модем»"));
  }

  void addressEditRewritesTheSelectedConnection() {
    // The address is the bracketed number in the line: 5 here, and typing 17 rewrites only that
    // part of the line and saves the file.
    home->write("connection.cfg", "Щит=RS232[5](2)\r\n");
    TDevice device;
    TMainForm w(device, 0);
    QCOMPARE(w.AddressEdit()->text(), QString("5"));
    // 300 is not kept: the edit falls back to 0 and the stored line is left unchanged.
    w.AddressEdit()->setText("300");
    QCOMPARE(w.AddressEdit()->text(), QString("0"));
    w.AddressEdit()->setText("17");
    QCOMPARE(w.ConnectionBox()->currentData().toString(), QString("Щит=RS232[17](2)"));
    QCOMPARE(LoadConnectionList(home->file("connection.cfg")), std::vector<std::string>{"Щит=RS232[17](2)"});
  }

  void readOnTheGsmPageOpensTheLinkFirst() {
    // The window has its one page; a Read that cannot open the link sends nothing and
    // says why.
    home->write("connection.cfg", "RS232(77)\r\n");
    TDevice device;
    TMainForm w(device, 0);
    // Port 77 cannot be opened, so the read fails with -1 before any exchange; the transaction
    // count stays 0 and the actions are unlocked again afterwards.
    QCOMPARE(w.RunAction("Read"), std::optional<int>(-1));
    QCOMPARE(device.GetStatistics().transactions, 0u);
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Ошибка открытия порта:COM77\nУстройство не найдено: /dev/ttyACM12"});
    QVERIFY(!w.ActionsLocked());
  }

  void guardedRunnerLocksTheUserOut() {
    home->write("connection.cfg", "RS232(77)\r\n");  // a port that cannot open
    TDevice device;
    TMainForm w(device, 0);
    bool lockedInside = false;
    // The lambda never runs because the open fails first, so lockedInside keeps its false value
    // and the result is -1.
    const int result = w.RunGuarded([&] { lockedInside = w.ActionsLocked(); }, false);
    QCOMPARE(result, -1);
    QVERIFY(!lockedInside);  // the operation never ran: the open failed first
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Ошибка открытия порта:COM77\nУстройство не найдено: /dev/ttyACM12"});
    QVERIFY(!w.ActionsLocked());
  }

  void serviceCommandsAgainstTheVirtualMeter() {
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--version", "3.51"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    // SetNetAdr(300) is expected to leave the meter at address 44 (300 − 256), which is why the
    // check connects with [44].
    home->write("job.qlm", "SetBaudRate(19200)\r\nSetNetAdr(300)\r\n");
    TDevice device;
    TMainForm w(device, 0);
    QVERIFY(w.RunMacroFile("job.qlm"));
    QVERIFY(ui_.shown.empty());
    // The meter now answers at 44 with the new baud rate in all three interface records.
    device.Connect("RS232[44](5)");
    for (std::uint8_t sub : {0, 2, 3}) {
      device.ReadParam(23, sub);
      // Each record starts with the baud rate as a little-endian 16-bit value: 19200 is 0x4B00, so
      // byte 0 is 0x00 and byte 1 is 0x4B.
      QCOMPARE(int(device.AnswerData[0] | device.AnswerData[1] << 8), 19200);
    }
    device.Disconnect();
  }

  void userActionsAreSwallowedWhileAnOperationRuns() {
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path()}, home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    TDevice device;
    TMainForm w(device, 0);
    bool lockedInside = false;
    // Here the port opens, so the lambda runs inside the lock and the result is 0; the SyncTime it
    // triggers meanwhile must not reach the meter.
    QCOMPARE(w.RunGuarded(
                 [&] {
                   lockedInside = w.ActionsLocked();
                   w.Action("SyncTime")->trigger();  // the user clicking meanwhile
                 },
                 false),
             0);
    QVERIFY(lockedInside);
    QCOMPARE(device.GetStatistics().transactions, 0u);  // the click sent nothing
  }

  void keysAndClicksWhileAMacroCommandRunsAreSwallowed() {
    // A slow meter: the macro's command is still reading while the person presses keys.
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--delay", "300"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "A=RS232[1](5)\r\nB=RS232[2](5)\r\n");
    home->write("job.qlm", "SyncTime\r\nSyncTime\r\n");
    // Events are pumped during waits, so the poke timer below fires while the macro's exchange is
    // still running.
    ui_.pumpEvents = true;
    TDevice device;
    TMainForm w(device, 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString selected = w.ConnectionBox()->currentText();
    int pokes = 0;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, &w, [&] {
      // Pokes only while an exchange is waiting, so every input lands inside a running operation.
      if (!ui().waitExists()) return;
      ++pokes;
      w.Action("Write")->trigger();                     // a menu item
      QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);  // its shortcut
      if (auto* test = w.findChild<QWidget*>("TestBtn"))    // a button of the page
        QTest::mouseClick(test, Qt::LeftButton);
      QTest::keyClick(w.ConnectionBox(), Qt::Key_Down);   // another connection
      w.AddressEdit()->setFocus();
      QTest::keyClick(w.AddressEdit(), Qt::Key_9);
    });
    poke.start(50);
    QVERIFY(w.RunMacroFile("job.qlm"));
    poke.stop();
    QVERIFY(pokes > 0);
    // Any of the pokes getting through would show up as a message, a failed transaction, a changed
    // selection or a rewritten connection.cfg; each of these is checked.
    QCOMPARE(ui_.shown, std::vector<std::string>{});  // no second operation, no lost port
    QCOMPARE(device.GetStatistics().transactions, device.GetStatistics().successful);
    QCOMPARE(w.ConnectionBox()->currentText(), selected);
    QCOMPARE(LoadConnectionList(home->file("connection.cfg")),
             (std::vector<std::string>{"A=RS232[1](5)", "B=RS232[2](5)"}));
  }

  void aLineThatDoesNotParseKeepsItsTextWhenTheAddressIsTyped() {
    // The line has no "=" between name and link, so it does not parse; the address shows 0 and the
    // text is never rewritten.
    home->write("connection.cfg", "Щит RS232(2)\r\n");
    TDevice device;
    TMainForm w(device, 0);
    QCOMPARE(w.AddressEdit()->text(), QString("0"));
    w.AddressEdit()->setText("5");
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Ошибка создания соединения 'Щит RS232(2)'"});
    QCOMPARE(w.AddressEdit()->text(), QString("0"));
    QCOMPARE(w.ConnectionBox()->currentData().toString(), QString("Щит RS232(2)"));
    QCOMPARE(home->read("connection.cfg"), std::string("Щит RS232(2)\r\n"));
  }

  void choosingAConnectionWhenTheSettingsFileCannotBeWritten() {
    home->write("connection.cfg", "A=RS232[1](1)\r\nB=RS232[2](1)\r\n");
    // A folder where the settings file belongs makes saving the selection fail, but the switch to
    // B still happens, and exactly one message names the file.
    QDir(QString::fromStdString(home->path())).mkdir("zpr417.cfg");  // nothing can replace a folder
    TDevice device;
    TMainForm w(device, 0);
    w.ConnectionBox()->setCurrentIndex(1);
    emit w.ConnectionBox()->activated(1);  // the program goes on, and says why nothing was kept
    QCOMPARE(ui_.shown.size(), std::size_t{1});
    QVERIFY(ui_.shown[0].find("zpr417.cfg") != std::string::npos);
    QCOMPARE(w.AddressEdit()->text(), QString("2"));
    QCOMPARE(w.Connections().SelectedText(), std::string("B=RS232[2](1)"));
  }

  void commandsThatDoNothingStopTheMacro() {
    TDevice device;
    TMainForm w(device, 0);
    const struct {
      const char* line;
      const char* error;
    } cases[] = {
        {"SetExtMod(nowhere.mod)", "Ошибка: Файл nowhere.mod не найден"},
        {"SetTime", "Ошибка: Команда SetTime не поддерживается этой программой"},
        {"SaveToFile(x.txt)", "Ошибка: Команда SaveToFile не поддерживается этой страницей"},
        {"DeleteConnection", "Ошибка: Команда DeleteConnection сейчас недоступна"},  // one line only
    };
    for (const auto& c : cases) {
      ui_.shown.clear();
      // Each bad line is followed by a valid command; a single message shows that the macro
      // stopped at the first line and never reached ReadHash.
      home->write("job.qlm", std::string(c.line) + "\r\nReadHash\r\n");
      QVERIFY2(!w.RunMacroFile("job.qlm"), c.line);
      QCOMPARE(ui_.shown.size(), std::size_t{1});
      QCOMPARE(QString::fromStdString(ui_.shown[0]), QString(c.error));
    }
  }

  void configModemOpensItsDialogAndOneClosedStopsTheMacro() {
    // A modem entry is written so that ConfigModem has something to open its dialog with.
    home->write("modems.cfg", "[Hayes]\r\nspeed_slave=a;b;c;d;e\r\n");
    TDevice device;
    TMainForm w(device, 0);
    bool opened = false;
    whenModal<TConfigModemDlg>([&](TConfigModemDlg* dlg) {
      opened = true;
      dlg->reject();
    });
    home->write("job.qlm", "ConfigModem\r\nReadHash\r\n");
    // Rejecting the dialog makes the macro return false, yet no message is shown.
    QVERIFY(!w.RunMacroFile("job.qlm"));
    QVERIFY(opened);
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }

  void shortcutsWorkFromEveryFieldAndCtrlLRepeatsTheMacro() {
    // An unknown command makes each run of the macro show exactly one message, so the count going
    // from 1 to 2 proves Ctrl+L ran it again.
    home->write("again.qlm", "Frobnicate\r\n");
    TDevice device;
    TMainForm w(device, 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The macro menu runs its item once; Ctrl+L runs it again.
    QAction* item = nullptr;
    for (QAction* a : w.findChildren<QAction*>())
      if (a->text() == "&again") item = a;
    QVERIFY(item);
    item->trigger();
    QCOMPARE(ui_.shown.size(), std::size_t{1});
    QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(ui_.shown.size(), std::size_t{2});
    QCOMPARE(ui_.shown[1], std::string("Ошибка: Команда Frobnicate не найдена !"));
    // Ctrl+E from a text field of the page: on X11 a line edit claims it as "end of line"
    // (the offscreen platform has no such binding, so the field here claims it the same way).
    auto* apn = w.findChild<QLineEdit*>("ApnEdit");
    QVERIFY(apn);
    // Accepting ShortcutOverride for Ctrl+E is how a field claims the key; the window must still
    // deliver it to EditConnection.
    struct ClaimsCtrlE : QObject {
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_E || !(k->modifiers() & Qt::ControlModifier)) return false;
        e->accept();
        return true;
      }
    } claims;
    apn->installEventFilter(&claims);
    apn->setFocus();
    QSignalSpy edit(w.Action("EditConnection"), &QAction::triggered);
    // Ctrl+E opens a modal dialog; closing it after 200 ms lets keyClick return.
    QTimer::singleShot(200, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    QTest::keyClick(apn, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(edit.count(), 1);
    QVERIFY(!w.Action("SetStamp")->isVisible());
  }

  void theConnectionBoxFollowsALoopAndErrorsNameTheMeter() {
    // The loop names each connection from the pattern with %d replaced by 1 and then 2; port 77
    // fails on the first pass, so only one message appears and the macro stops.
    home->write("loop.qlm", "ForConnection(Щит %d=RS232[1](77);1;2)\r\nRead\r\nNextConnection\r\n");
    TDevice device;
    TMainForm w(device, 0);
    const QString before = w.ConnectionBox()->currentText();
    QString shownAtError;
    // The box text is captured at the moment the message appears, to show that the loop's current
    // connection is displayed then.
    ui_.onMessage = [&] { shownAtError = w.ConnectionBox()->currentText(); };
    QVERIFY(!w.RunMacroFile("loop.qlm"));
    QCOMPARE(shownAtError, QString("Щит 1"));
    QCOMPARE(w.ConnectionBox()->currentText(), before);  // the user's list is back
    QCOMPARE(ui_.shown.size(), std::size_t{1});
    QVERIFY2(ui_.shown[0].rfind("Ошибка: Ошибка открытия порта:COM77", 0) == 0, ui_.shown[0].c_str());
  }

  void theLoopDialogsRangeHasItsUpDownArrows() {
    // This setting makes ChooseLoopNumbers ask for the range in a dialog instead of taking the
    // given 3 and 5 as they are.
    home->write("zpr417.cfg", "[common]\r\nforconnection_request=1\r\n");
    TDevice device;
    TMainForm w(device, 0);
    bool seen = false;
    QTimer::singleShot(100, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      auto* from = dialog->findChild<QSpinBox*>("edFrom");
      auto* to = dialog->findChild<QSpinBox*>("edTo");
      if (!from || !to) {
        dialog->close();
        return;
      }
      // The range fields span 0 to 255 and start at the given 3.
      seen = from->minimum() == 0 && from->maximum() == 255 && to->maximum() == 255 && from->value() == 3;
      to->stepUp();  // the arrow: 5 -> 6
      for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Заполнить") b->click();
      for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Ввод") b->click();
    });
    const auto numbers = w.ChooseLoopNumbers("T%d;3;5", 3, 5, true);
    QVERIFY(seen);
    QVERIFY(numbers);
    // From 3 to the stepped-up 6 gives four numbers.
    QCOMPARE(*numbers, (std::vector<int>{3, 4, 5, 6}));
  }

  void noConnectionSelectedSaysHowToGetOne() {
    home->write("connection.cfg", "A=RS232[1](1)\r\nB=RS232[2](1)\r\n");
    // Index 7 is beyond the two-entry list, so no connection is selected and Read fails with a
    // message saying how to choose one.
    home->write("zpr417.cfg", "[common]\r\ncur_connection=7\r\n");
    TDevice device;
    TMainForm w(device, 0);
    QCOMPARE(w.RunAction("Read"), std::optional<int>(-1));
    QCOMPARE(ui_.shown.size(), std::size_t{1});
    QVERIFY2(ui_.shown[0].rfind("Ошибка: Подключение не выбрано", 0) == 0, ui_.shown[0].c_str());
  }

  void finishedOperationsSaySoInTheStatusLine() {
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--version", "3.71"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    home->write("job.qlm", "Read\r\n");
    TDevice device;
    TMainForm w(device, 0);
    QCOMPARE(w.RunAction("Read"), std::optional<int>(0));
    // Only the start of each status text is compared; the rest is not checked.
    QVERIFY2(w.StatusPanel(1)->text().startsWith("Чтение завершено "), qPrintable(w.StatusPanel(1)->text()));
    QCOMPARE(w.RunAction("Write"), std::optional<int>(0));
    QVERIFY2(w.StatusPanel(1)->text().startsWith("Запись завершена "), qPrintable(w.StatusPanel(1)->text()));
    QVERIFY(w.RunMacroFile("job.qlm"));
    QVERIFY2(w.StatusPanel(1)->text().startsWith("Макрокоманда выполнена "), qPrintable(w.StatusPanel(1)->text()));
    QVERIFY(ui_.shown.empty());
  }

  void closingMaximisedStoresStateAndRestoredBounds() {
    TDevice device;
    {
      TMainForm w(device, 0);
      // The bounds are set before maximising; the stored width and height must be these, not the
      // maximised size.
      w.setGeometry(100, 120, 820, 640);
      w.showMaximized();
      QTest::qWait(20);
      w.close();
    }
    const TIniFile ini(home->file("zpr417.cfg"));
    // The stored state for a window closed while maximised is 3.
    QCOMPARE(ini.readInteger("MainForm", "State", 0), 3LL);
    QCOMPARE(ini.readInteger("MainForm", "Width", 0), 820LL);
    QCOMPARE(ini.readInteger("MainForm", "Height", 0), 640LL);
  }
};

QTEST_MAIN(tst_MainForm)
#include "tst_MainForm.moc"
