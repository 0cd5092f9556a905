// Choosing the module of a two-slot meter: the selection dialog on its own, and the main
// window's "Конфигурация модуля расширения..." against meter-sim over a pty for each
// way the slots can be fitted.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "Device.h"
#include "DlgExtModConfig.h"
#include "DlgSelectMod.h"
#include "MainForm.h"
#include "ModalHelper.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

namespace {

template <typename T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (!c) qFatal("no control %s", name);
  return c;
}

// Screenshots for a person to look at, when the run asks for them (under Xvfb).
void shot(QWidget& window, const char* name) {
  const QByteArray dir = qgetenv("GSM_IFACE_SHOTS");
  if (dir.isEmpty()) return;
  QTest::qWait(300);
  const QRect frame = window.frameGeometry();
  QPixmap screen = window.screen() ? window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                   : QPixmap();
  if (screen.isNull()) screen = window.grab();
  screen.save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Answers each modal window that comes up while it lives (once each); gone with the test
// case, so no answer outlives the variables it writes to.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == last_) return;
      last_ = w;
      answer_(w);
    });
    timer_.start(10);
  }

 private:
  std::function<void(QWidget*)> answer_;
  QPointer<QWidget> last_;
  QTimer timer_;
};

}  // namespace

class tst_DlgSelectMod : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;
  std::unique_ptr<BackgroundProcess> sim;

  // A two-slot meter with these installed module codes (0: the slot is empty).
  void startTwoSlot(int slot1, int slot2) {
    std::vector<std::string> args{METER_SIM_PATH, "--pty",  "--com",   "5", "--home", home->path(),
                                  "--version",    "6.10",   "--slot1", "code=" + std::to_string(slot1)};
    if (slot2 != 0) {
      args.insert(args.end(), {"--slot2", "code=" + std::to_string(slot2)});
    }
    sim = std::make_unique<BackgroundProcess>(args, home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    ui_ = RecordingUi{};
    setUi(&ui_);
  }
  void cleanup() {
    sim.reset();
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void showsBothModulesAndTellsWhichButtonClosedIt() {
    for (auto [button, tag] : {std::pair{"Mod1Btn", 1}, std::pair{"Mod2Btn", 2}}) {
      TDlgSelectMod dlg(nullptr, "MOD7 (?\?\?)", "MOD3 (ETHERNET)");
      QCOMPARE(dlg.windowTitle(), QString("Выбор модуля для конфигурирования"));
      QCOMPARE(child<QPushButton>(&dlg, "Mod1Btn")->text(), QString("М1"));
      QCOMPARE(child<QPushButton>(&dlg, "Mod2Btn")->text(), QString("М2"));
      QCOMPARE(child<QPushButton>(&dlg, "CloseBtn")->text(), QString("Отмена"));
      QCOMPARE(child<QLineEdit>(&dlg, "Mod1Edit")->text(), QString("MOD7 (?\?\?)"));
      QCOMPARE(child<QLineEdit>(&dlg, "Mod2Edit")->text(), QString("MOD3 (ETHERNET)"));
      QVERIFY(child<QLineEdit>(&dlg, "Mod1Edit")->isReadOnly());
      whenModal<TDlgSelectMod>([button](TDlgSelectMod* d) {
        shot(*d, "select-module");
        child<QPushButton>(d, button)->click();
      });
      QCOMPARE(dlg.exec(), int(QDialog::Accepted));
      QCOMPARE(dlg.Tag(), tag);
    }
    TDlgSelectMod dlg(nullptr, "MOD2 (GSM/GPRS)", "MOD4 (WIFI)");
    whenModal<TDlgSelectMod>([](TDlgSelectMod* d) { child<QPushButton>(d, "CloseBtn")->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(dlg.Tag(), 0);
  }

  // Both slots fitted: the person is asked; "М2" opens the dialog of slot 2.
  void bothSlotsFittedAskAndOpenTheChosenSlot() {
    startTwoSlot(2, 3);
    TDevice device;
    TMainForm w(device, 0);
    QString names, title, kod;
    ModalWatcher watcher([&](QWidget* m) {
      if (auto* d = qobject_cast<TDlgSelectMod*>(m)) {
        names = child<QLineEdit>(d, "Mod1Edit")->text() + "|" + child<QLineEdit>(d, "Mod2Edit")->text();
        child<QPushButton>(d, "Mod2Btn")->click();
      } else if (auto* e = qobject_cast<TDlgExtModConfig*>(m)) {
        title = e->windowTitle();
        kod = child<QLineEdit>(e, "KodEdit")->text();
        e->reject();
      }
    });
    w.Action("SetExtMod")->trigger();
    QCOMPARE(names, QString("MOD2 (GSM/GPRS)|MOD3 (ETHERNET)"));
    QCOMPARE(title, QString("Конфигурация модуля расширения (М2)"));
    QCOMPARE(kod, QString("MOD3"));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }

  // An unknown module in slot 1 is named "MOD7 (?\?\?)"; choosing it ends with the warning
  // and nothing opens. "Отмена" opens nothing either; both end the command as not done.
  void anUnknownModuleChosenOrTheChoiceCancelledOpensNothing() {
    startTwoSlot(7, 3);
    TDevice device;
    TMainForm w(device, 0);
    for (const char* button : {"Mod1Btn", "CloseBtn"}) {
      ui_.shown.clear();
      QString names;
      bool extensionDialogShown = false;
      ModalWatcher watcher([&](QWidget* m) {
        if (auto* d = qobject_cast<TDlgSelectMod*>(m)) {
          names = child<QLineEdit>(d, "Mod1Edit")->text() + "|" + child<QLineEdit>(d, "Mod2Edit")->text();
          child<QPushButton>(d, button)->click();
        } else if (auto* e = qobject_cast<TDlgExtModConfig*>(m)) {
          extensionDialogShown = true;
          e->reject();
        }
      });
      w.Action("SetExtMod")->trigger();
      QCOMPARE(names, QString("MOD7 (?\?\?)|MOD3 (ETHERNET)"));
      QVERIFY(!extensionDialogShown);
      QCOMPARE(w.Action("SetExtMod")->property("tag").toInt(), -1);
      if (QByteArray(button) == "Mod1Btn") {
        QCOMPARE(ui_.shown, std::vector<std::string>{"Предупреждение: Неизвестный модуль расширения"});
      } else {
        QCOMPARE(ui_.shown, std::vector<std::string>{});
      }
    }
  }

  // One slot fitted: no question, the dialog of that slot; none fitted: the warning.
  void oneOrNoSlotFittedAsksNothing() {
    struct Case {
      int slot1, slot2;
      QString title;  // empty: no dialog
      std::vector<std::string> shown;
    };
    const Case cases[] = {
        {0, 4, "Конфигурация модуля расширения (М2)", {}},
        {3, 0, "Конфигурация модуля расширения (М1)", {}},
        {0, 0, "", {"Предупреждение: Нет модулей расширения"}},
    };
    for (const Case& c : cases) {
      startTwoSlot(c.slot1, c.slot2);
      ui_.shown.clear();
      TDevice device;
      TMainForm w(device, 0);
      bool asked = false;
      QString title;
      ModalWatcher watcher([&](QWidget* m) {
        if (auto* d = qobject_cast<TDlgSelectMod*>(m)) {
          asked = true;
          d->reject();
        } else if (auto* e = qobject_cast<TDlgExtModConfig*>(m)) {
          title = e->windowTitle();
          e->reject();
        }
      });
      w.Action("SetExtMod")->trigger();
      QVERIFY(!asked);
      QCOMPARE(title, c.title);
      QCOMPARE(ui_.shown, c.shown);
      sim.reset();
    }
  }
};

QTEST_MAIN(tst_DlgSelectMod)
#include "tst_DlgSelectMod.moc"
