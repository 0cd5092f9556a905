// The GSM test window against meter-sim over a pty: the codes and texts follow a test
// transmission, the indicators light up, and the restart button restarts the module once.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "Device.h"
#include "GsmExchange.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "TestGSMForm.h"
#include "Ui.h"

namespace {

// The window of the running loop, once it is there.
TTestGSMForm* openForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TTestGSMForm*>(w); f && f->isVisible()) return f;
  return nullptr;
}

QString field(TTestGSMForm* f, const char* name) { return f->findChild<QLineEdit*>(name)->text(); }

}  // namespace

class tst_TestGSMForm : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  std::unique_ptr<BackgroundProcess> sim;
  TDevice device;
  std::vector<std::vector<std::uint8_t>> sent;  // function, parameter, sub-index, data

  void startSim(const std::string& version) {
    home->write("sim.ini", "[slot1]\nstep_ms=600\nrestart_ms=1500\nsignal=19/7\n");
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--profile",
                                 home->file("sim.ini"), "--version", version},
        home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    device.Connect("RS232[1](5)");
    device.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent) sent.emplace_back(b + 1, b + n - 2);
    });
  }

  // Runs the window; every 50 ms step hands the open window to the script, which
  // returns true to press "Ввод".
  gsm::GsmOutcome runWindow(const std::function<bool(TTestGSMForm*)>& step, FloatingHint hint = {}) {
    QTimer timer;
    timer.setInterval(50);
    connect(&timer, &QTimer::timeout, [&] {
      if (TTestGSMForm* f = openForm(); f && step(f)) QTest::mouseClick(f->findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
    });
    timer.start();
    QTimer::singleShot(30000, [] {  // a hung loop fails instead of blocking the run
      if (TTestGSMForm* f = openForm()) QTest::mouseClick(f->findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
    });
    return RunGsmTestWindow(nullptr, device, false, std::move(hint));
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    ui_ = RecordingUi{};
    ui_.pumpEvents = true;
    setUi(&ui_);
    sent.clear();
  }
  void cleanup() {
    device.Disconnect();
    sim.reset();
    setUi(nullptr);
    folder.reset();
  }

  void followsATestTransmission() {
    startSim("3.71");
    device.Authorize(kAuthDefaultMain);
    gsm::StartTest(device, 2);
    device.CloseAccess();
    sent.clear();

    QStringList operations, tests;
    QString sendDuring, caption, hint, profile;
    QColor sendColour;
    bool offered = false;
    const auto outcome = runWindow([&](TTestGSMForm* f) {
      const QString op = field(f, "CurDescrEdit"), test = field(f, "TestKodEdit");
      if (op.isEmpty()) return false;
      if (operations.isEmpty() || operations.back() != op) operations << op;
      if (tests.isEmpty() || tests.back() != test) tests << test;
      // The window is filled block by block while the loop pumps events, so the SEND
      // indicator is sampled when it shows the e-mail, not when the code says so.
      if (auto* send = f->findChild<QLabel*>("SendPanel"); send->text() == "TEST EMAIL" && sendDuring.isEmpty()) {
        sendDuring = send->text();
        sendColour = send->palette().color(QPalette::Window);
        offered = f->findChild<QFrame*>("StatPanel")->isVisible() &&
                  f->findChild<QPushButton*>("NeedResetBtn")->isVisible();
        profile = field(f, "ProfileEdit") + " " + field(f, "ProfileDescEdit");
      }
      caption = f->windowTitle();  // fixed for the module: the last look counts
      hint = f->CsdHint();
      return field(f, "TestKodEdit") == "0080";
    });
    QCOMPARE(outcome, gsm::GsmOutcome::Done);
    QVERIFY(!openForm());
    QVERIFY(ui_.shown.empty());
    // The polling is slower than the module's 600 ms steps only by accident, so the
    // steps are checked as an ordered subsequence that starts and ends where it must.
    QCOMPARE(operations.front(), QString("Ожидание выполнения тестовой посылки"));
    QVERIFY(operations.contains("Передача сообщения E-Mail"));
    QCOMPARE(operations.back(), QString("Готовность"));
    QCOMPARE(tests, (QStringList{"0001", "0080"}));
    QVERIFY(offered);
    QCOMPARE(profile, QString("02 Профиль 2"));
    QCOMPARE(sendDuring, QString("TEST EMAIL"));
    QCOMPARE(sendColour, QColor(Qt::cyan));
    QCOMPARE(caption, QString("Результаты тестов (CSQ=19/7)"));
    QCOMPARE(hint, QString("M95FAR02A08\n19/7\nLTE (4G)"));
    for (const auto& b : sent) QCOMPARE(int(b[0]), 0x03);  // watching sends nothing
  }

  // The modem information of the "CSD" panel goes to the main window's floating hint,
  // with Ctrl+Alt held; moving on without them takes the hint away.
  void csdPanelRevealsTheModemInThePagesFloatingHint() {
    startSim("3.71");
    std::vector<std::pair<QString, QWidget*>> hints;
    QWidget* panel = nullptr;
    auto move = [](QWidget* w, Qt::KeyboardModifiers mods) {
      QMouseEvent e(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton, mods);
      QApplication::sendEvent(w, &e);
    };
    const auto outcome = runWindow(
        [&](TTestGSMForm* f) {
          if (f->CsdHint().isEmpty()) return false;  // the first cycle has not read the modem yet
          if (panel) return true;                    // moved once; waiting for "Ввод" to end the loop
          panel = f->findChild<QLabel*>("CSDPanel");
          move(panel, Qt::ControlModifier | Qt::AltModifier);
          move(panel, Qt::ControlModifier);
          return true;
        },
        [&](const QString& text, QWidget* control) { hints.emplace_back(text, control); });
    QCOMPARE(outcome, gsm::GsmOutcome::Done);
    QCOMPARE(hints.size(), std::size_t(2));
    QCOMPARE(hints[0].first, QString("M95FAR02A08\n19/7\nLTE (4G)"));
    QCOMPARE(hints[0].second, panel);
    QCOMPARE(hints[1].first, QString());  // hidden at once
    QCOMPARE(hints[1].second, panel);
  }

  // The synchronisation lines begin with their time stamps in brackets; the whole text,
  // its "[" included, shows in the field.
  void synchronisationTimesShowWhole() {
    TTestGSMForm form;
    form.show();
    gsm::GsmTestView view;
    view.syncText = "[31-12-2024 23:59:59] Время скорректировано успешно";
    view.successTime = "[31-12-2024 23:59:58]  =>  [31-12-2024 23:59:59]";
    form.Show(view);
    for (const char* name : {"SyncDescEdit", "SuccessTimeEdit"}) {
      auto* e = form.findChild<QLineEdit*>(name);
      const int room = e->width() - 2 * (e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
      QVERIFY2(e->fontMetrics().horizontalAdvance(e->text()) <= room, name);
      QVERIFY2(e->x() + e->width() <= form.width(), name);
    }
  }

  void restartButtonRestartsTheModuleOnce() {
    startSim("3.65");
    bool pressed = false, restarting = false, panelRed = false, infoShown = false;
    QString restartText;
    const auto outcome = runWindow([&](TTestGSMForm* f) {
      if (!pressed) {
        QTest::mouseClick(f->findChild<QPushButton*>("NeedResetBtn"), Qt::LeftButton);
        QTest::mouseClick(f->findChild<QToolButton*>("InfoBtn"), Qt::LeftButton);
        f->findChild<QComboBox*>("cbInfo")->setCurrentIndex(1);
        pressed = true;
        return false;
      }
      if (field(f, "CurKodEdit") == "0002") {
        restarting = true;
        restartText = field(f, "CurDescrEdit");
        // Any look during the restart counts: the cycle that reads the operation just
        // before the module comes back reads its flags just after.
        panelRed = panelRed || f->findChild<QFrame*>("StatPanel")->palette().color(QPalette::Window) == QColor(Qt::red);
      }
      infoShown = infoShown || field(f, "InfoEdit") == "861234567890123";
      return restarting && field(f, "CurKodEdit") == "0005";
    });
    QCOMPARE(outcome, gsm::GsmOutcome::Done);
    QVERIFY(restarting);
    QCOMPARE(restartText, QString("Перезапуск GSM-модуля"));
    QVERIFY(panelRed);
    QVERIFY(infoShown);
    int restarts = 0, accessEnds = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i][0] == 0x10 && sent[i][1] == gsm::kModuleParam && sent[i][2] == gsm::kBlockRestart) {
        ++restarts;
        QVERIFY(i + 1 < sent.size());
        QCOMPARE(int(sent[i + 1][0]), 0x20);  // the access ends with the restart
      }
      if (sent[i][0] == 0x20) ++accessEnds;
    }
    QCOMPARE(restarts, 1);
    QCOMPARE(accessEnds, 1);
  }

  // The engineer restarts the module and then presses Enter to close the window: the
  // second press must reach "Ввод", not the restart button the mouse left the focus on.
  void enterAfterARestartClosesTheWindow() {
    startSim("3.65");
    auto restarts = [this] {
      return std::count_if(sent.begin(), sent.end(), [](const std::vector<std::uint8_t>& b) {
        return b[0] == 0x10 && b[1] == gsm::kModuleParam && b[2] == gsm::kBlockRestart;
      });
    };
    bool pressed = false;
    int ticksAfterEnter = -1;
    const auto outcome = runWindow([&](TTestGSMForm* f) {
      if (!f->findChild<QPushButton*>("NeedResetBtn")->isVisible()) return false;  // not offered yet
      if (!pressed) {
        QTest::mouseClick(f->findChild<QPushButton*>("NeedResetBtn"), Qt::LeftButton);
        pressed = true;
      } else if (ticksAfterEnter < 0 && restarts() == 1) {
        QTest::keyClick(f->focusWidget(), Qt::Key_Return);
        ticksAfterEnter = 0;
      } else if (ticksAfterEnter >= 0) {
        ++ticksAfterEnter;
      }
      return ticksAfterEnter >= 10;  // still open half a second after Enter: closed for the count
    });
    QCOMPARE(outcome, gsm::GsmOutcome::Done);
    QCOMPARE(restarts(), 1);
    QVERIFY(ticksAfterEnter < 10);  // Enter closed it
  }
};

QTEST_MAIN(tst_TestGSMForm)
#include "tst_TestGSMForm.moc"
