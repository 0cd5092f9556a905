// The serial interface dialog against meter-sim over a pty: the meter side and the module
// side read by themselves and written only when changed, a refused channel never asked
// for again, the extension dialog's channel number left alone, and closing while the
// read runs.
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "Device.h"
#include "DlgExtModConfig.h"
#include "InterfaceDlg.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLine = "RS232[1](5)";

// A two-slot meter with a GSM module in slot 1.
constexpr const char* kTwoSlotGsm = "[meter]\nversion=6.10\n[slot1]\ncode=2\nfirmware=1.10\nbaud=19200\n";

template <typename T = QComboBox>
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

extmod::DialogInputs gsmInputs() {
  extmod::DialogInputs in;
  in.descriptor.bytes[13] = extmod::kModGsm;
  in.meterFirmware = 610;
  in.slot = 2;
  return in;
}

// Answers each modal window that comes up while it lives (once each).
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

class tst_InterfaceDlg : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  std::unique_ptr<BackgroundProcess> sim;
  std::unique_ptr<TDevice> device;
  std::unique_ptr<TInterfaceDlg> dlg;
  std::vector<Bytes> sent;  // every frame body sent: function, parameter, sub-index, data
  std::function<void(const Bytes&)> onFrame;

  void startSim(const std::string& profile, std::vector<std::string> extra = {}) {
    home->write("sim.ini", profile);
    std::vector<std::string> args{METER_SIM_PATH, "--pty",     "--com", "5", "--home", home->path(),
                                  "--profile",    home->file("sim.ini")};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<BackgroundProcess>(args, home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
  }
  void open(int side, int channel = 2, int slot = 2) {
    dlg = std::make_unique<TInterfaceDlg>(nullptr, *device, [] { return std::string(kLine); }, channel, slot, side);
  }
  QPushButton* button(const char* name) { return child<QPushButton>(dlg.get(), name); }
  QString lists() {
    QStringList l;
    for (const char* name : {"cbInterface1", "cbBaud1", "cbStop1", "cbParity1"})
      l << child(dlg.get(), name)->currentText();
    return l.join("|");
  }
  // Shows the dialog and waits for the read it starts by itself.
  void showAndWaitForFirstRead() {
    sent.clear();
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(!sent.empty() && button("ReadBtn")->isEnabled(), 10000);
  }
  std::size_t count(std::uint8_t function, int param = -1) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const Bytes& b) {
      return b[0] == function && (param < 0 || b[1] == param);
    }));
  }
  // The meter's record 23/sub, read as another program would (the port must be free).
  Bytes meterRecord(std::uint8_t sub) {
    TDevice d;
    d.Connect(kLine);
    d.ReadParam(23, sub);
    Bytes b(d.AnswerData, d.AnswerData + d.DataLength());
    d.Disconnect();
    return b;
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    ui_ = RecordingUi{};
    ui_.pumpEvents = true;
    setUi(&ui_);
    sent.clear();
    onFrame = nullptr;
    device = std::make_unique<TDevice>();
    device->Connection->SetObserver([this](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir != FrameDirection::Sent || n < 4) return;
      sent.emplace_back(b + 1, b + n - 2);
      if (onFrame) onFrame(sent.back());
    });
  }
  void cleanup() {
    dlg.reset();
    device.reset();
    sim.reset();
    setUi(nullptr);
    folder.reset();
    home.reset();
  }

  void captionsAndLists() {
    open(extmod::kSideMeter);
    QCOMPARE(dlg->windowTitle(), QString("Интерфейс счетчика"));
    open(extmod::kSideModule);
    QCOMPARE(dlg->windowTitle(), QString("Интерфейс модуля"));
    QCOMPARE(child(dlg.get(), "cbBaud1")->count(), 9);
    QCOMPARE(child(dlg.get(), "cbBaud1")->itemText(8), QString("38400"));
    QCOMPARE(child(dlg.get(), "cbParity1")->itemText(1), QString("нечетность"));
    QCOMPARE(child(dlg.get(), "cbInterface1")->itemText(3), QString("нет"));
    QVERIFY(!child(dlg.get(), "cbInterface1")->isEnabled());
    QCOMPARE(button("CloseBtn")->text(), QString("Отмена"));
  }

  // The module's own record through the channel: read by itself, written when changed.
  void theModuleSideReadsAndWritesTheModulesOwnRecord() {
    startSim(kTwoSlotGsm);
    open(extmod::kSideModule);
    showAndWaitForFirstRead();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(lists(), QString("RS485|19200|1|без паритета"));
    QCOMPARE(count(0x32, 2), std::size_t(1));  // the channel, in mode 1
    QCOMPARE(int(std::find_if(sent.begin(), sent.end(), [](const Bytes& b) { return b[0] == 0x32 && b[1] == 2; })
                     ->at(2)),
             1);
    shot(*dlg, "interface-module");

    // Unchanged: nothing is written and no password asked.
    sent.clear();
    button("WriteBtn")->click();
    QCOMPARE(count(0x10), std::size_t(0));
    QCOMPARE(count(0x1F), std::size_t(0));

    child(dlg.get(), "cbBaud1")->setCurrentIndex(8);
    child(dlg.get(), "cbParity1")->setCurrentIndex(2);
    sent.clear();
    button("WriteBtn")->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(count(0x10, 23), std::size_t(1));
    QCOMPARE(count(0x20), std::size_t(1));
    // The module holds it: a new read shows it; the meter's own records are untouched.
    child(dlg.get(), "cbBaud1")->setCurrentIndex(0);
    button("ReadBtn")->click();
    QCOMPARE(lists(), QString("RS485|38400|1|четность"));
    QCOMPARE(meterRecord(1)[0] | meterRecord(1)[1] << 8, 9600);
  }

  // The meter's record of the slot, straight from the meter.
  void theMeterSideReadsAndWritesTheSlotsRecord() {
    startSim(kTwoSlotGsm);
    open(extmod::kSideMeter, 3, 3);
    showAndWaitForFirstRead();
    QCOMPARE(lists(), QString("RS485|9600|1|без паритета"));
    QCOMPARE(count(0x21), std::size_t(0));  // the module is not addressed
    QCOMPARE(sent.back()[0], 0x32);         // but the link ends routed to the meter
    shot(*dlg, "interface-meter");
    child(dlg.get(), "cbStop1")->setCurrentIndex(1);
    button("WriteBtn")->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    const Bytes written = meterRecord(3);
    QCOMPARE(written.size(), std::size_t(6));
    QCOMPARE(int(written[5]), 2);
    QCOMPARE(written[0] | written[1] << 8, 9600);
    sent.clear();
    button("WriteBtn")->click();
    QCOMPARE(count(0x10), std::size_t(0));
  }

  // The meter refuses the channel to slot 1: the interface dialog asks once in its life,
  // still reaches the module by addressing, and the extension dialog keeps its number.
  void aRefusedChannelIsAskedOnceAndStaysTheInterfaceDialogsOwn() {
    startSim(std::string(kTwoSlotGsm) + "refuse_channel=1\n");
    TDlgExtModConfig ext(nullptr, *device, [] { return std::string(kLine); }, gsmInputs());
    ext.show();
    child<QTimer>(&ext, "Timer1")->stop();  // the extension dialog's own read is not the subject
    QVERIFY(child<QPushButton>(&ext, "ModPortBtn")->isEnabled());
    QVERIFY(child<QPushButton>(&ext, "MeterPortBtn")->isEnabled());
    int channelAfter = 0;
    QString afterRead;
    ModalWatcher watcher([&](QWidget* m) {
      auto* d = qobject_cast<TInterfaceDlg*>(m);
      if (!d) return;
      QTRY_VERIFY_WITH_TIMEOUT(!sent.empty() && child<QPushButton>(d, "ReadBtn")->isEnabled(), 10000);
      afterRead = child(d, "cbBaud1")->currentText();
      child<QPushButton>(d, "ReadBtn")->click();
      child(d, "cbBaud1")->setCurrentIndex(2);
      child<QPushButton>(d, "WriteBtn")->click();
      channelAfter = d->Model().channel;
      d->reject();
    });
    sent.clear();
    child<QPushButton>(&ext, "ModPortBtn")->click();
    QCOMPARE(afterRead, QString("19200"));
    QCOMPARE(channelAfter, -1);
    QCOMPARE(count(0x32, 2), std::size_t(1));  // three operations, one channel request
    QCOMPARE(count(0x10, 23), std::size_t(1));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(ext.Model().channel, 2);
  }

  // Closing while the read runs (a slow meter): the read stops, the link still goes back
  // to the meter and the port is closed, and only then does the dialog close; no message.
  void closingWhileTheReadRunsIsSafe() {
    startSim(kTwoSlotGsm, {"--delay", "300"});
    open(extmod::kSideModule);
    QPointer<TInterfaceDlg> guard = dlg.get();
    bool closedWhileBusy = false, visibleAfterClose = false;
    onFrame = [&](const Bytes& b) {
      // The channel to the module is being opened: the person closes the window.
      if (closedWhileBusy || b[0] != 0x32 || b[1] != 2) return;
      closedWhileBusy = true;
      QTimer::singleShot(50, dlg.get(), [&] {
        QVERIFY(!button("ReadBtn")->isEnabled());
        dlg->close();
        visibleAfterClose = dlg->isVisible();
      });
    };
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(closedWhileBusy && !dlg->isVisible(), 10000);
    QVERIFY(guard);
    QVERIFY(visibleAfterClose);  // it waited for the read to return
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(!ui().waitExists());
    QCOMPARE(count(0x03, 23), std::size_t(0));  // the read never got to the record
    // The port is free, and the meter answers as itself, not through an open channel
    // (once the slow meter's late answers to the stopped exchange have come and gone).
    QTest::qWait(700);
    try {
      TDevice d;
      d.Connect(kLine);
      QCOMPARE(d.ReadSoftwareVersion(), 610);
      d.Disconnect();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
  }
};

QTEST_MAIN(tst_InterfaceDlg)
#include "tst_InterfaceDlg.moc"
