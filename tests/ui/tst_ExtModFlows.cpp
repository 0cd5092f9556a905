// The extension module dialog as an engineer uses it against meter-sim over a pty: the
// first read fills the page, fields are typed into, "Записать" writes, and what the module
// then holds (meter-sim's dump when it ends) is exactly what the page showed, passwords in
// clear as typed. A second write without retyping a password leaves the password alone.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <map>
#include <sstream>

#include "Device.h"
#include "DlgExtModConfig.h"
#include "ExtModModel.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLine = "RS232[1](5)";
constexpr const char* kSerial = "1020304050";

extmod::DialogInputs inputs(int code, int firmware = 365, int slot = 2) {
  extmod::DialogInputs in;
  in.descriptor.bytes[12] = static_cast<std::uint8_t>(code);
  in.descriptor.bytes[13] = static_cast<std::uint8_t>(code);
  in.meterFirmware = firmware;
  in.slot = slot;
  return in;
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

// A text block as the module holds it: the characters, then zeros up to its read size.
std::string textBlock(const std::string& text, std::size_t size = 82) {
  Bytes b(text.begin(), text.end());
  b.resize(size, 0);
  return hex(b);
}

// The cell as a QString, so that a failed comparison shows both sides.
QString cell(const std::map<std::string, std::string>& held, const std::string& key) {
  const auto it = held.find(key);
  return it == held.end() ? QString("(none)") : QString::fromStdString(it->second);
}

}  // namespace

class tst_ExtModFlows : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;
  std::unique_ptr<BackgroundProcess> sim;
  std::unique_ptr<TDevice> device;
  std::unique_ptr<TDlgExtModConfig> dlg;
  std::vector<Bytes> sent;  // function, parameter, sub-index, data of every frame sent
  std::function<void()> onFrame;

  void startSim(const std::string& profile) {
    home->write("sim.ini", profile);
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--profile",
                                 home->file("sim.ini"), "--dump-on-exit", home->file("held.txt")},
        home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
  }
  // What meter-sim held when it ended: "<device> <param>/<sub>" -> hex.
  std::map<std::string, std::string> stopSimAndTakeWhatItHeld() {
    sim->stop();
    std::map<std::string, std::string> cells;
    std::istringstream in(home->read("held.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string serial, device, cell, bytes;
      if (!(words >> serial >> device >> cell >> bytes) || serial != kSerial) continue;
      cells[device + " " + cell] = bytes;
    }
    return cells;
  }
  void openAndRead(const extmod::DialogInputs& in) {
    dlg = std::make_unique<TDlgExtModConfig>(nullptr, *device, [] { return std::string(kLine); }, in);
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(button("WriteBtn")->isEnabled(), 10000);
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }
  template <typename T = QLineEdit>
  T* control(const char* name) {
    T* c = dlg->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }
  QPushButton* button(const char* name) { return control<QPushButton>(name); }
  // Replaces the field's text as a person does: select all, type over it. (Deleting first
  // would leave a number field showing "0", which it rewrites itself to.)
  void type(const char* name, const QString& keys) {
    QLineEdit* e = control(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, keys);
    QCOMPARE(e->text(), keys);
  }
  void click(const char* name) { control<QAbstractButton>(name)->click(); }
  void choose(const char* name, int index) {
    QComboBox* box = control<QComboBox>(name);
    box->setCurrentIndex(index);
  }
  void write() {
    sent.clear();
    button("WriteBtn")->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> w;
    for (const Bytes& b : sent)
      if (b.size() >= 3 && b[0] == 0x10) w.push_back(std::to_string(b[1]) + "/" + std::to_string(b[2]));
    return w;
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    ui_ = RecordingUi{};
    setUi(&ui_);
    sent.clear();
    onFrame = nullptr;
    device = std::make_unique<TDevice>();
    device->Connection->SetObserver([this](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir == FrameDirection::Sent && n >= 4) sent.emplace_back(b + 1, b + n - 2);
      if (onFrame) onFrame();
    });
  }
  void cleanup() {
    dlg.reset();
    device.reset();
    sim.reset();
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void wifiModuleHoldsWhatThePageShowed() {
    startSim("[slot1]\ncode=4\n");
    openAndRead(inputs(4));
    click("cbJAP");
    type("ssidJAPEdit", "Substation-7");
    type("pswJAPEdit", "jap-pass-1");
    type("macJAPEdit", "AA:BB:CC:DD:EE:FF");
    click("rbManualIPJAP");
    type("ipJAPEdit", "10.1.2.3");
    type("maskJAPEdit", "255.255.255.0");
    type("gwJAPEdit", "10.1.2.1");
    click("cbSAP");
    type("ssidSAPEdit", "METER-AP");
    type("pswSAPEdit", "sap-pass-2");
    choose("ecnSAPCombo", 2);  // WPA2_PSK
    type("chlSAPEdit", "6");
    type("ipSAPEdit", "192.168.4.1");
    type("maskSAPEdit", "255.255.255.0");
    type("gwSAPEdit", "192.168.4.1");
    type("ServerPortEdit", "10001");
    QVERIFY(control<QCheckBox>("cbServer")->isChecked());
    type("NetbiosNameEdit", "KIOSK");
    type("ExchangeTimeoutWIFIEdit", "60");
    type("RecoverTimeoutWIFIEdit", "1100");
    type("RepeateConnectWIFIEdit", "30");
    write();
    QCOMPARE(writes(), (std::vector<std::string>{"69/169", "69/170", "69/171", "69/172", "69/173", "69/174",
                                                 "69/175", "69/176", "69/137", "69/240"}));
    QCOMPARE(control("pswJAPEdit")->text(), QString());
    QCOMPARE(control("pswSAPEdit")->text(), QString());

    // Nothing retyped: the module keeps its passwords.
    write();
    QCOMPARE(writes(), (std::vector<std::string>{"69/169", "69/171", "69/173", "69/174", "69/175", "69/176",
                                                 "69/137", "69/240"}));

    const auto held = stopSimAndTakeWhatItHeld();
    QCOMPARE(cell(held, "meter 69/169"), QString::fromStdString(textBlock("Substation-7")));
    QCOMPARE(cell(held, "meter 69/170"), QString::fromStdString(textBlock("jap-pass-1")));
    QCOMPARE(cell(held, "meter 69/171"), QString::fromStdString(textBlock("METER-AP")));
    QCOMPARE(cell(held, "meter 69/172"), QString::fromStdString(textBlock("sap-pass-2")));
    // IP, mask, gateway, access point MAC, join + manual address; byte 19 is the module's.
    QCOMPARE(cell(held, "meter 69/173"), QString::fromStdString(std::string("0A010203" "FFFFFF00" "0A010201" "AABBCCDDEEFF" "01" "00")));
    // IP, mask, gateway, channel 6, WPA2_PSK, empty DHCP range, create + automatic DHCP.
    QCOMPARE(held.at("meter 69/174"),
             std::string("C0A80401" "FFFFFF00" "C0A80401" "06" "03" "00000000" "00000000" "03" "00"));
    QCOMPARE(cell(held, "meter 69/175"), QString::fromStdString(std::string("1127" "00")));
    QCOMPARE(cell(held, "meter 69/176"), QString::fromStdString(hex(Bytes{'K', 'I', 'O', 'S', 'K', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0})));
    QCOMPARE(cell(held, "meter 69/137"), QString::fromStdString(std::string("0000" "3C00" "4C04" "1E00" "0000" "0000" "0000" "0000")));
  }

  void serialInterfacesHoldWhatThePageShowed() {
    startSim("[slot1]\ncode=1\n");
    openAndRead(inputs(1));
    QCOMPARE(control<QComboBox>("cbBaud1")->currentText(), QString("9600"));
    choose("cbBaud1", 7);    // 19200
    choose("cbParity2", 2);  // четность
    choose("cbStop2", 1);    // 2
    write();
    QCOMPARE(writes(), (std::vector<std::string>{"23/2", "23/3"}));
    write();
    QCOMPARE(writes(), std::vector<std::string>{});  // nothing changed, nothing sent
    const auto held = stopSimAndTakeWhatItHeld();
    QCOMPARE(cell(held, "meter 23/2"), QString::fromStdString(std::string("004B" "01" "00" "00" "01")));
    QCOMPARE(cell(held, "meter 23/3"), QString::fromStdString(std::string("8025" "01" "00" "02" "02")));
  }

  void gsmModuleOfATwoSlotMeterHoldsWhatThePageShowed() {
    startSim("[meter]\nversion=6.10\n[slot1]\ncode=2\nfirmware=1.10\n");
    openAndRead(inputs(2, 610, 2));
    type("GsmApnEdit", "m2m.example");
    type("GsmApnUserEdit", "meter");
    type("GsmApnPasswordEdit", "apn-pw");
    type("GsmServerPortEdit", "10001");
    QVERIFY(control<QCheckBox>("cbGsmServer")->isChecked());
    type("NetAdrEdit", "17");
    write();
    const auto first = writes();
    QCOMPARE(std::count(first.begin(), first.end(), "69/135"), 1);
    QCOMPARE(control("GsmApnPasswordEdit")->text(), QString());
    write();
    const auto second = writes();
    QVERIFY(std::find(second.begin(), second.end(), "69/135") == second.end());
    QVERIFY(std::find(second.begin(), second.end(), "69/133") != second.end());
    // Every write went through the channel to slot 1 and back.
    QCOMPARE(sent.front()[0], std::uint8_t(0x32));
    QCOMPARE(sent.back()[0], std::uint8_t(0x32));

    const auto held = stopSimAndTakeWhatItHeld();
    QCOMPARE(cell(held, "slot1 69/133"), QString::fromStdString(textBlock("m2m.example")));
    QCOMPARE(cell(held, "slot1 69/134"), QString::fromStdString(textBlock("meter")));
    QCOMPARE(cell(held, "slot1 69/135"), QString::fromStdString(textBlock("apn-pw")));
    QCOMPARE(cell(held, "slot1 69/136"), QString::fromStdString(std::string("1127")));
    QCOMPARE(cell(held, "slot1 21/0"), QString::fromStdString(std::string("11")));
  }

  // "Отмена" in the wait window while the GSM module of a two-slot meter is read: the read
  // stops, and the meter is switched back from the module all the same, so that the next
  // connection talks to the meter and not to the module.
  void aCancelledReadSwitchesTheMeterBackFromTheModule() {
    startSim("[meter]\nversion=6.10\ndelay_ms=100\n[slot1]\ncode=2\nfirmware=1.10\n");
    ui_.pumpEvents = true;
    onFrame = [this] {
      if (sent.size() == 5) ui_.cancelWait();
    };
    dlg = std::make_unique<TDlgExtModConfig>(nullptr, *device, [] { return std::string(kLine); }, inputs(2, 610, 2));
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(button("ReadBtn")->isEnabled(), 10000);
    QCOMPARE(ui_.shown, std::vector<std::string>{std::string("Ошибка: ") + kCancelledByUser});
    QVERIFY(!button("WriteBtn")->isEnabled());
    TDevice meter;
    meter.Connect(kLine);
    QCOMPARE(meter.ReadSoftwareVersion(), 610);  // the module would say 110
    meter.Disconnect();
  }
};

QTEST_MAIN(tst_ExtModFlows)
#include "tst_ExtModFlows.moc"
