// "Сервис" -> "Конфигурация модуля расширения..." against meter-sim over a pty: the meter's
// descriptors decide whether the module dialog opens, for which slot, or which warning
// shows instead; the GSM module of an ordinary meter is read on its own page.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

#include "Device.h"
#include "DlgExtModConfig.h"
#include "MainForm.h"
#include "ModalHelper.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

// Each test runs with a fresh temporary home that serves as both the program folder and the
// working directory, and with a RecordingUi that records what would have been shown.
class tst_SetExtMod : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;
  std::unique_ptr<BackgroundProcess> sim;

  // Starts the simulator on a pty registered as COM5 under home, waits for the port to appear,
  // then writes a connection.cfg that points the main form at that port.
  void startSim(const std::vector<std::string>& options) {
    std::vector<std::string> argv{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path()};
    argv.insert(argv.end(), options.begin(), options.end());
    sim = std::make_unique<BackgroundProcess>(argv, home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
  }
  // Runs the menu item; the title of the module dialog it opened (closed at once), or
  // empty when none opened.
  QString chooseMenuItem(TMainForm& w) {
    QString opened;
    // The handler records the dialog's title and rejects it, so a dialog that opens never blocks
    // the test.
    whenModal<TDlgExtModConfig>([&](TDlgExtModConfig* d) {
      opened = d->windowTitle();
      d->reject();
    }, 300);
    w.Action("SetExtMod")->trigger();
    // Gives the triggered action time to process events before the result is read.
    QTest::qWait(50);
    return opened;
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    // A fresh RecordingUi is used for each test, so its shown list starts empty.
    ui_ = RecordingUi{};
    setUi(&ui_);
  }
  // The steps run in reverse order of init: the simulator stops first, and the working directory
  // is restored before home is removed.
  void cleanup() {
    sim.reset();
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void theServiceMenuOffersIt() {
    TDevice device;
    TMainForm w(device, 0);
    QMenu* service = nullptr;
    for (QAction* a : w.menuBar()->actions())
      if (a->text() == "&Сервис") service = a->menu();
    QVERIFY(service);
    QVERIFY(service->actions().contains(w.Action("SetExtMod")));
    QVERIFY(w.Action("SetExtMod")->isVisible());
    QCOMPARE(w.Action("SetExtMod")->text(), QString("Конфигурация &модуля расширения..."));
  }

  void theMetersModuleDecides_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("dialog");   // title of the dialog that opens, empty for none
    QTest::addColumn<QString>("message");  // what was shown instead, empty for nothing
    const QString title = "Конфигурация модуля расширения";
    QTest::newRow("Ethernet module") << QStringList{"--slot1", "code=3"} << title << "";
    QTest::newRow("no module") << QStringList{"--slot1", "code=0"} << ""
                               << "Предупреждение: Неизвестный модуль расширения";
    QTest::newRow("unknown code 7") << QStringList{"--slot1", "code=7"} << ""
                                    << "Предупреждение: Неизвестный модуль расширения";
    // "--version 6.10" selects the two-slot layout; with nothing fitted, a different warning is
    // shown than for an unknown module.
    QTest::newRow("two-slot, nothing fitted")
        << QStringList{"--version", "6.10", "--slot1", "code=0"} << "" << "Предупреждение: Нет модулей расширения";
    // With only slot 2 fitted, the dialog opens for that slot, and its title carries the " (М2)"
    // suffix.
    QTest::newRow("two-slot, only slot 2") << QStringList{"--version", "6.10", "--slot1", "code=0", "--slot2", "code=4"}
                                           << title + " (М2)" << "";
    QTest::newRow("two-slot, only slot 1 (code 7)")
        << QStringList{"--version", "6.10", "--slot1", "code=7"} << ""
        << "Предупреждение: Неизвестный модуль расширения";
  }
  void theMetersModuleDecides() {
    QFETCH(QStringList, options);
    QFETCH(QString, dialog);
    QFETCH(QString, message);
    std::vector<std::string> args;
    for (const QString& o : options) args.push_back(o.toStdString());
    startSim(args);
    TDevice device;
    TMainForm w(device, 0);
    QCOMPARE(chooseMenuItem(w), dialog);
    const std::vector<std::string> expected =
        message.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{message.toStdString()};
    QCOMPARE(ui_.shown, expected);
    // The actions must be unlocked again whichever way the menu item ended.
    QVERIFY(!w.ActionsLocked());
  }

  void theGsmModuleOfAnOrdinaryMeterIsReadOnItsPage() {
    startSim({"--slot1", "code=2"});
    TDevice device;
    TMainForm w(device, 0);
    // Code 2 opens no module dialog and shows no message; instead, the GSM page is selected and
    // read.
    QCOMPARE(chooseMenuItem(w), QString());
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    auto* pages = w.findChild<QTabWidget*>();
    QVERIFY(pages);
    QCOMPARE(pages->tabText(pages->currentIndex()).trimmed(), QString("GSM-модем"));
    QVERIFY(w.StatusPanel(1)->text().startsWith("Чтение завершено"));
  }
};

QTEST_MAIN(tst_SetExtMod)
#include "tst_SetExtMod.moc"
