// The extension module dialog's live state view against meter-sim over a pty: what it
// shows of the living Ethernet, Wi-Fi and two-slot GSM modules, the restart and
// synchronisation requests its buttons leave, and how it ends: the button let up, the
// dialog closed or deleted while it runs, meter-sim gone. With GSM_STATE_SHOTS=<dir>
// (under Xvfb) it saves screenshots of each kind mid-run there.
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <set>

#include "Com.h"
#include "Device.h"
#include "DlgExtModConfig.h"
#include "IndicatorShape.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLine = "RS232[1](5)";

extmod::DialogInputs inputs(int code, int firmware = 365) {
  extmod::DialogInputs in;
  in.descriptor.bytes[12] = in.descriptor.bytes[13] = static_cast<std::uint8_t>(code);
  in.meterFirmware = firmware;
  in.slot = 2;
  return in;
}

// A step of what the person does while the view runs: true when it is done.
using Step = std::function<bool()>;

}  // namespace

class tst_ExtModStateView : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  std::unique_ptr<BackgroundProcess> sim;
  std::unique_ptr<TDevice> device;
  std::unique_ptr<TDlgExtModConfig> dlg;
  std::vector<Bytes> sent;  // every frame body sent: function, parameter, sub-index, data
  std::function<void(const Bytes&)> onFrame;
  std::vector<std::string> failures;  // of the steps, which cannot use QVERIFY

  void startSim(const std::string& profile) {
    home->write("sim.ini", profile);
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--profile",
                                 home->file("sim.ini"), "--dump-on-exit", home->file("dump.txt")},
        home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
  }
  // Settings put into the module the way another program would, before the dialog opens.
  void put(std::uint8_t sub, const Bytes& data) {
    TDevice d;
    d.Connect(kLine);
    d.Authorize(kAuthDefaultMain);
    d.WriteParam(69, sub, 0, static_cast<int>(data.size()), data.data());
    d.CloseAccess();
    d.Disconnect();
  }
  void open(const extmod::DialogInputs& in) {
    dlg = std::make_unique<TDlgExtModConfig>(nullptr, *device, [] { return std::string(kLine); }, in);
    dlg->show();
    control<QTimer>("Timer1")->stop();  // the view is the first operation here
  }
  // The dialog's own first read, as it runs when the dialog opens; the frames after it
  // are the view's.
  void readFirst() {
    dlg->ReadBtnClick();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    sent.clear();
  }
  template <typename T = QLineEdit>
  T* control(const char* name) {
    T* c = dlg->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }
  TIndicatorShape* shape(const char* name) { return control<TIndicatorShape>(name); }
  bool shows(const char* name, QRgb rgb, const QString& hint) {
    return shape(name)->Colour() == QColor(rgb) && shape(name)->toolTip() == hint;
  }
  bool portOpen() const {
    auto* com = dynamic_cast<TCom*>(device->Connection->Port.get());
    return com && com->IsOpen();
  }
  // Whether another program could use the line now: the dialog let the port go.
  bool lineFree() {
    try {
      TDevice d;
      d.Connect(kLine);
      d.Disconnect();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::size_t writesOf(std::uint8_t sub) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [sub](const Bytes& b) {
      return b.size() >= 3 && b[0] == 0x10 && b[1] == 69 && b[2] == sub;
    }));
  }

  // Presses StateBtn and, while the view runs, takes the steps one after the other as
  // the interface gets its turns; the last step lets the button up. A step that is not
  // done in time is a failure, and so is a view that goes on for that long after the
  // last step: it is stopped. Returns when the view has ended.
  void runView(std::vector<Step> steps, int limitMs = 20000) {
    std::size_t at = 0;
    bool inStep = false;  // a step that waits lets the timer in again
    QElapsedTimer clock;
    QTimer tick;
    tick.setInterval(20);
    connect(&tick, &QTimer::timeout, this, [&] {
      if (inStep) return;
      if (clock.elapsed() > limitMs) {
        failures.push_back(at < steps.size() ? "step " + std::to_string(at) + " not done in time"
                                             : "the view did not end");
        at = steps.size();
        clock.restart();
        if (control<QPushButton>("StateBtn")->isChecked()) control<QPushButton>("StateBtn")->click();
        return;
      }
      if (at >= steps.size()) return;
      inStep = true;
      const bool done = steps[at]();
      inStep = false;
      if (done) {
        ++at;
        clock.restart();
      }
    });
    clock.start();
    tick.start();
    control<QPushButton>("StateBtn")->click();  // returns when the view has ended
    tick.stop();
  }
  Step letUp() {
    return [this] {
      control<QPushButton>("StateBtn")->click();
      return true;
    };
  }
  Step check(std::function<bool()> ok, const std::string& what) {
    return [this, ok, what] {
      if (!ok()) failures.push_back(what);
      return true;
    };
  }
  // Screenshots for a person to look at, when the run asks for them (under Xvfb): the
  // dialog, and the screen with the hint of one shape showing.
  Step shot(const char* name, const char* hintOf = nullptr) {
    return [this, name, hintOf] {
      const QByteArray dir = qgetenv("GSM_STATE_SHOTS");
      if (dir.isEmpty()) return true;
      dlg->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
      if (hintOf) {
        TIndicatorShape* s = shape(hintOf);
        QToolTip::showText(s->mapToGlobal(QPoint(s->width(), s->height())), s->toolTip(), s);
        QTest::qWait(300);
        if (QScreen* screen = dlg->screen()) {
          const QRect area = dlg->frameGeometry().adjusted(-10, -10, 200, 40);
          screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
              .save(QString::fromUtf8(dir) + "/" + name + "-hint.png");
        }
        QToolTip::hideText();
      }
      return true;
    };
  }
  // The look and state every way out of the view leaves.
  void verifyViewEnded() {
    QVERIFY(!control<QPushButton>("StateBtn")->isChecked());
    QCOMPARE(control<QLabel>("ShowLabel")->text(), QString());
    QVERIFY(!dlg->Model().view.running);
    QVERIFY(!portOpen());
    QVERIFY(lineFree());
    QVERIFY(control<QPushButton>("ReadBtn")->isEnabled());
    QVERIFY(control<QPushButton>("ResetBtn")->isEnabled());
    for (const char* name : {"LinkShape", "Link1Shape", "CsdShape", "TcpShape", "NtpShape"}) {
      QVERIFY2(shape(name)->Colour() == dlg->palette().color(QPalette::Button), name);
      QVERIFY2(shape(name)->toolTip().isEmpty(), name);
    }
    for (const char* name : {"WIFIShape", "JAPShape", "SAPShape", "Link01Shape"})
      QVERIFY2(!shape(name)->isVisible(), name);
    for (const char* name : {"JAPSetupPanel", "SAPSetupPanel", "LinkWIFIPanel"})
      QVERIFY2(!control<QGroupBox>(name)->isVisible(), name);
    QVERIFY(!control<QGroupBox>("gbGsmState")->isEnabled());
  }
  // An Ethernet module with connections 1 and 2 in use, busy in a quick rhythm.
  void startEthernet(const std::string& extra = "") {
    startSim("[slot1]\ncode=3\nlink_step_ms=150\nrestart_ms=1500\n" + extra);
    Bytes block{0x02, 0, 0, 0, 0, 0x0A, 10, 0, 0, 7, 255, 255, 255, 0, 10, 0, 0, 1};
    for (std::uint16_t port : {502, 503, 0, 0}) {
      block.push_back(static_cast<std::uint8_t>(port & 0xFF));
      block.push_back(static_cast<std::uint8_t>(port >> 8));
    }
    block.push_back(0);
    put(111, block);
    open(inputs(3));
    readFirst();
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    ui_ = RecordingUi{};
    setUi(&ui_);
    sent.clear();
    failures.clear();
    onFrame = nullptr;
    device = std::make_unique<TDevice>();
    device->Connection->SetObserver([this](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir != FrameDirection::Sent || n < 4) return;
      sent.emplace_back(b + 1, b + n - 2);
      if (onFrame) onFrame(sent.back());
    });
  }
  void cleanup() {
    TDlgExtModConfig::fileDialogHook = nullptr;
    dlg.reset();
    device.reset();
    sim.reset();
    setUi(nullptr);
    folder.reset();
    home.reset();
  }

  void ethernetViewShowsTheConnectionsAndARestart() {
    startEthernet();
    std::set<QString> link1Hints, link3Hints;
    QString spinner;
    std::set<QString> spinnerTurns;
    bool savedAsked = false;
    extmod::StateView seenByTheDialog;
    TDlgExtModConfig::fileDialogHook = [&](bool) {
      savedAsked = true;
      return QString::fromStdString(home->file("x.mod"));
    };
    runView({
        [&] { return shows("LinkShape", 0x00FF00, "Готовность"); },
        [&] {
          link1Hints.insert(shape("Link1Shape")->toolTip());
          link3Hints.insert(shape("Link3Shape")->toolTip());
          spinnerTurns.insert(control<QLabel>("ShowLabel")->text());
          const bool round = link1Hints.count("Ожидание") && link1Hints.count("Соединение") &&
                             link1Hints.count("Прием") && link1Hints.count("Передача");
          return round && spinnerTurns.size() >= 3;
        },
        // Everything but the view's own buttons waits, files included.
        check([&] { return !control<QPushButton>("ReadBtn")->isEnabled(); }, "Read enabled during the view"),
        check([&] { return !control<QPushButton>("WriteBtn")->isEnabled(); }, "Write enabled during the view"),
        check([&] { return !control("EthIpEdit")->isEnabled(); }, "a field enabled during the view"),
        check([&] { return control<QPushButton>("ResetBtn")->isEnabled(); }, "restart not offered"),
        check([&] { return control<QPushButton>("StateBtn")->isChecked(); }, "StateBtn not down"),
        [&] {
          dlg->SaveMenuClick();
          dlg->LoadMenuClick();
          return true;
        },
        shot("ethernet-running", "Link1Shape"),
        [&] {
          control<QPushButton>("ResetBtn")->click();
          return true;
        },
        [&] { return shows("LinkShape", 0xFF0000, "Перезапуск"); },
        check([&] { return shows("Link1Shape", 0xFFFFFF, ""); }, "a connection shown during the restart"),
        shot("ethernet-restarting", "LinkShape"),
        [&] { return shows("LinkShape", 0x00FF00, "Готовность"); },
        [&] {
          seenByTheDialog = dlg->Model().view;
          return true;
        },
        letUp(),
    });
    QCOMPARE(failures, std::vector<std::string>{});
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(!savedAsked);
    // Connection 1 went round its states (the step waited for them); 3 has no port.
    QCOMPARE(link3Hints, std::set<QString>{"Не используется"});
    QVERIFY(seenByTheDialog.running);
    QCOMPARE(writesOf(240), std::size_t(1));
    verifyViewEnded();
    QVERIFY(control("EthIpEdit")->isEnabled());
  }

  void wifiViewShowsTheLinksJoiningAfterARestart() {
    startSim("[slot1]\ncode=4\njoin_ms=700\nlink_step_ms=150\nrestart_ms=2000\n");
    Bytes jap(19, 0);
    jap[18] = 0x03;  // join, address by DHCP
    put(173, jap);
    Bytes sap(23, 0);
    sap[22] = 0x01;  // own access point
    put(174, sap);
    put(175, {0x11, 0x27, 0x01});  // TCP server on 10001
    open(inputs(4));
    readFirst();
    QVERIFY(!shape("WIFIShape")->isVisible());
    std::set<QString> stages;
    runView({
        [&] { return shows("JAPShape", 0x00FF00, "Подключено") && shows("SAPShape", 0x00FF00, "Создано"); },
        [&] { return control("JAPIPEdit")->text() == "192.168.1.100"; },
        check([&] { return shows("WIFIShape", 0x00FF00, "Готовность"); }, "module not ready"),
        check([&] { return control("JAPMaskEdit")->text() == "255.255.255.0"; }, "JAP mask"),
        check([&] { return control("JAPGateEdit")->text() == "192.168.1.1"; }, "JAP gateway"),
        check([&] { return control("JAPMacEdit")->text() == "02:00:10:20:30:40"; }, "JAP MAC"),
        check([&] { return control("SAPIPEdit")->text() == "192.168.4.1"; }, "SAP address"),
        check([&] { return control("SAPMacEdit")->text() == "02:01:10:20:30:40"; }, "SAP MAC"),
        check([&] { return control<QGroupBox>("LinkWIFIPanel")->isVisible(); }, "connections hidden"),
        [&] { return shape("Link01Shape")->toolTip() != "Закрыто"; },
        shot("wifi-running", "JAPShape"),
        [&] {
          control<QPushButton>("ResetBtn")->click();
          return true;
        },
        [&] {
          if (shape("WIFIShape")->Colour() == QColor(0xFF0000)) stages.insert(shape("WIFIShape")->toolTip());
          if (stages.size() == 2) shot("wifi-restarting", "WIFIShape")();
          return stages.size() >= 3;
        },
        [&] { return shows("JAPShape", 0xFFFF00, "Подключение..."); },
        [&] { return shows("JAPShape", 0x00FF00, "Подключено"); },
        letUp(),
    });
    QCOMPARE(failures, std::vector<std::string>{});
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    for (const QString& hint : stages) QVERIFY2(hint.startsWith("Перезапуск ("), qPrintable(hint));
    QCOMPARE(writesOf(240), std::size_t(1));
    verifyViewEnded();
  }

  void gsmViewOfATwoSlotMeterGoesThroughItsChannel() {
    startSim("[meter]\nversion=6.10\n[slot1]\ncode=2\nsignal=23/7\nstep_ms=200\nrestart_ms=1500\n");
    open(inputs(2, 610));
    readFirst();
    runView({
        [&] { return control("GsmStateEdit")->text() == "0005 - Готовность"; },
        check([&] { return control<QLabel>("StatusPanel")->text() == " CSQ=23/7 - LTE (4G)"; }, "signal report"),
        check([&] { return control<QGroupBox>("gbGsmState")->isEnabled(); }, "state group disabled"),
        check([&] { return !control<QPushButton>("PasswordBtn")->isEnabled(); }, "password change offered"),
        [&] {
          control<QComboBox>("cbInfo")->setCurrentIndex(2);  // IMEI
          return true;
        },
        [&] { return control("InfoEdit")->text() == "861234567890123"; },
        [&] {
          control<QPushButton>("SyncTimeBtn")->click();
          return true;
        },
        [&] { return shows("NtpShape", 0x00FF00, "Синхронизация времени на NTP сервере"); },
        shot("gsm-synchronising", "NtpShape"),
        [&] { return control("NtpStateEdit")->text() == "0065 - Время скорректировано успешно"; },
        check([&] { return control("NtpLastStateEdit")->text().contains("]  =>  ["); }, "correction stamps"),
        [&] {
          control<QPushButton>("ResetBtn")->click();
          return true;
        },
        [&] { return shows("CsdShape", 0xFF0000, "Перезапуск модуля"); },
        check([&] { return control("GsmStateEdit")->text() == "0002 - Перезапуск GSM-модуля"; }, "restart state"),
        shot("gsm-restarting", "CsdShape"),
        [&] { return control("GsmStateEdit")->text() == "0005 - Готовность"; },
        letUp(),
    });
    QCOMPARE(failures, std::vector<std::string>{});
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(writesOf(240), std::size_t(1));
    QCOMPARE(writesOf(254), std::size_t(1));
    std::vector<std::pair<int, int>> channel;
    for (const Bytes& b : sent)
      if (b[0] == 0x32) channel.emplace_back(b[1], b[2]);
    QCOMPARE(channel, (std::vector<std::pair<int, int>>{{0xFF, 0}, {2, 5}, {0xFF, 0}}));
    verifyViewEnded();
    QVERIFY(!device->Connection->ControllerMode);
    // The module behind the channel took them, once each.
    dlg.reset();
    sim.reset();
    const std::string dump = home->read("dump.txt");
    QVERIFY(dump.find("# 1020304050 slot1 restarts 1") != std::string::npos);
    QVERIFY(dump.find("# 1020304050 slot1 syncs 1") != std::string::npos);
  }

  // Two presses within one cycle make one restart; presses in two cycles make two. The
  // presses come while a read of the cycle is on the line, as the port lets them in.
  void restartPressedTwiceInOneCycleIsSentOnce() {
    startEthernet();
    int reads = 0;
    std::vector<int> restartsAfterRead;  // the 155 reads each 69/240 followed
    onFrame = [&](const Bytes& b) {
      if (b[0] == 0x10 && b[2] == 240) restartsAfterRead.push_back(reads);
      if (b[0] != 0x03 || b[2] != 155) return;
      ++reads;
      if (reads == 2) {
        control<QPushButton>("ResetBtn")->click();
        control<QPushButton>("ResetBtn")->click();
      }
      if (reads == 4 || reads == 5) control<QPushButton>("ResetBtn")->click();
      if (reads == 7) control<QPushButton>("StateBtn")->click();
    };
    runView({});
    QCOMPARE(restartsAfterRead, (std::vector<int>{2, 4, 5}));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    verifyViewEnded();
    // The module itself took three restarts.
    dlg.reset();
    sim.reset();
    QVERIFY(home->read("dump.txt").find("# 1020304050 meter restarts 3") != std::string::npos);
  }

  // However the person closes the dialog while the view runs, the view ends first: the
  // dialog stays until the loop has returned and the link is closed, then it closes.
  void closingWhileTheViewRunsStopsItFirst_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Отмена") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
  }
  void closingWhileTheViewRunsStopsItFirst() {
    QFETCH(int, how);
    startEthernet();
    int reads = 0;
    bool closeAsked = false, sentWhileHidden = false;
    std::optional<bool> portOpenAtHide;
    onFrame = [&](const Bytes& b) {
      if (closeAsked && !dlg->isVisible()) sentWhileHidden = true;
      if (b[0] == 0x03 && b[2] == 155 && ++reads == 3) {
        closeAsked = true;
        if (how == 0) control<QPushButton>("CloseBtn")->click();
        if (how == 1) QTest::keyClick(dlg.get(), Qt::Key_Escape);
        if (how == 2) dlg->close();
      }
    };
    struct HideWatch : QObject {
      std::function<void()> atHide;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide) atHide();
        return false;
      }
    } watch;
    watch.atHide = [&] { portOpenAtHide = portOpen(); };
    dlg->hide();
    dlg->installEventFilter(&watch);
    QTimer::singleShot(50, dlg.get(), [&] { control<QPushButton>("StateBtn")->click(); });
    const int result = dlg->exec();  // the view runs inside the dialog's own loop
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(closeAsked);
    QVERIFY(!sentWhileHidden);
    QCOMPARE(portOpenAtHide, std::optional<bool>(false));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(!dlg->isVisible());
    QVERIFY(!dlg->Model().view.running);
    QVERIFY(lineFree());
  }

  // A deleteLater() that reaches the dialog while its view runs (here one made inside a
  // modal loop the view opened, as a password prompt is) stops the view, and the dialog
  // goes only once the view has returned and the port is closed.
  void deletingWhileTheViewRunsWaitsForIt() {
    startEthernet();
    QPointer<TDlgExtModConfig> alive(dlg.release());
    int reads = 0;
    std::optional<bool> portOpenAtDeletion;
    connect(alive.data(), &QObject::destroyed, this, [&] { portOpenAtDeletion = portOpen(); });
    onFrame = [&](const Bytes& b) {
      if (b[0] != 0x03 || b[2] != 155) return;
      if (++reads == 3) {
        QEventLoop modal;
        QTimer::singleShot(0, &modal, [&] {
          alive->deleteLater();
          modal.quit();
        });
        modal.exec();
      }
      // Should the deletion not stop the view, the person does.
      if (reads == 40 && alive) alive->findChild<QPushButton*>("StateBtn")->click();
    };
    QTimer::singleShot(50, alive.data(), [&] { alive->findChild<QPushButton*>("StateBtn")->click(); });
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
    QVERIFY2(reads < 10, std::to_string(reads).c_str());
    QCOMPARE(portOpenAtDeletion, std::optional<bool>(false));
    QVERIFY(lineFree());
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }

  // meter-sim goes away while the view runs: the view ends with the link's message, the
  // button up and the controls enabled, and the port is closed.
  void aLineLostDuringTheViewEndsIt() {
    startEthernet();
    runView({
        [&] { return shows("LinkShape", 0x00FF00, "Готовность"); },
        [&] {
          sim->stop();
          return true;
        },
        [&] { return !dlg->Model().view.running; },
    });
    QCOMPARE(failures, std::vector<std::string>{});
    QCOMPARE(ui_.shown.size(), std::size_t(1));
    QVERIFY2(ui_.shown[0].rfind("Ошибка: ", 0) == 0, ui_.shown[0].c_str());
    QVERIFY(!portOpen());
    QVERIFY(!control<QPushButton>("StateBtn")->isChecked());
    QVERIFY(control<QPushButton>("StateBtn")->isEnabled());
    QVERIFY(control("EthIpEdit")->isEnabled());
    QCOMPARE(control<QLabel>("ShowLabel")->text(), QString());
  }
};

QTEST_MAIN(tst_ExtModStateView)
#include "tst_ExtModStateView.moc"
