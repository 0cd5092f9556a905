// The extension module dialog on the offscreen platform: how it is set up for each module
// kind, what an edit does on the screen, the busy state and the first read against
// meter-sim over a pty, validation that lands on its field, and the configuration file
// through the page's menu.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "Device.h"
#include "DlgExtModConfig.h"
#include "ExtModModel.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The connection every dialog and helper device opens; the 5 in it matches the COM5 port that
// startSim creates.
constexpr const char* kLine = "RS232[1](5)";
// The parameter through which module blocks are read and written; writesOf looks for it in sent
// frames.
constexpr std::uint8_t kModuleParam = 69;

// The type text fills at most descriptor bytes 0 to 7 and stops at its terminator. Byte 12 takes
// the configured code and byte 13 the installed one: inputs(4, 3) is the Wi-Fi case with code 3
// fitted.
extmod::DialogInputs inputs(int configured, int installed, int firmware = 365, int slot = 2,
                            const char* type = "TYPE-ID8") {
  extmod::DialogInputs in;
  for (std::size_t i = 0; i < 8 && type[i]; ++i) in.descriptor.bytes[i] = static_cast<std::uint8_t>(type[i]);
  in.descriptor.bytes[12] = static_cast<std::uint8_t>(configured);
  in.descriptor.bytes[13] = static_cast<std::uint8_t>(installed);
  in.meterFirmware = firmware;
  in.slot = slot;
  return in;
}

// How the dialog must look for one module.
struct SetUpCase {
  const char* name;
  extmod::DialogInputs in;
  // The dialog's size when built with a 6-point font.
  QSize size;
  QString title;
  // The only page that must be visible.
  const char* page;
  QString kod, type, mod;  // mod: null when ModEdit is hidden
  std::vector<const char*> topButtons;     // visible ones
  std::vector<const char*> bottomButtons;  // visible ones
};

// Built once on first use. The data function uses each case's name as the row tag and its position
// as the index the test fetches.
const std::vector<SetUpCase>& setUpCases() {
  // A null QString marks ModEdit as hidden. The "no module" case uses "", which is empty but not
  // null, so its field is shown and empty.
  static const QString hidden;
  static const std::vector<SetUpCase> cases = {
      {"RS/RF, ordinary meter", inputs(1, 1), {510, 260}, "Конфигурация модуля расширения", "Mod1TabSheet",
       "MOD1", "TYPE-ID8", "MOD1", {}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"RS/RF in slot 2 of a two-slot meter", inputs(0, 1, 612, 3), {300, 260},
       "Конфигурация модуля расширения (М2)", "Mod1TabSheet", "MOD1", "RS/RF", hidden, {},
       {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"no module, ordinary meter", inputs(0, 0), {510, 260}, "Конфигурация модуля расширения", "Mod1TabSheet",
       "MOD0", "TYPE-ID8", "", {}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"unnamed module 6", inputs(6, 6), {510, 260}, "Конфигурация модуля расширения", "Mod1TabSheet", "MOD6",
       "TYPE-ID8", "MOD6", {}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"GSM in slot 1 of a two-slot meter", inputs(0, 2, 601, 2), {630, 574},
       "Конфигурация модуля расширения (М1)", "Mod2TabSheet", "MOD2", "GSM/GPRS", hidden,
       {"StateBtn", "PasswordBtn", "ResetBtn", "ModPortBtn", "MeterPortBtn"}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"Ethernet", inputs(3, 3), {532, 360}, "Конфигурация модуля расширения", "Mod3TabSheet", "MOD3", "TYPE-ID8",
       "MOD3", {"StateBtn", "ResetBtn"}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"Wi-Fi, another module fitted", inputs(4, 3), {686, 555}, "Конфигурация модуля расширения", "Mod4TabSheet",
       "MOD4", "TYPE-ID8", "MOD3", {"StateBtn", "ResetBtn"}, {"ReadBtn", "WriteBtn", "CloseBtn"}},
      {"NB-IoT", inputs(5, 5), {530, 250}, "Конфигурация модуля расширения", "Mod5TabSheet", "MOD5", "TYPE-ID8",
       "MOD5", {}, {"CloseBtn"}},
  };
  return cases;
}

}  // namespace

class tst_DlgExtModConfig : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  // The current folder before the test, restored in cleanup.
  QString oldCwd;
  std::unique_ptr<BackgroundProcess> sim;
  // The dialog's device; its connection observer fills sent.
  std::unique_ptr<TDevice> device;
  // Holds one dialog at a time: open deletes the previous one.
  std::unique_ptr<TDlgExtModConfig> dlg;
  std::vector<Bytes> sent;  // every frame body sent: function, parameter, sub-index, data
  // Called after each sent frame is recorded, so a test can look at the dialog while an operation
  // is still running.
  std::function<void()> onFrame;

  void startSim(const std::string& profile) {
    home->write("sim.ini", profile);
    // meter-sim behind a pty named COM5, set up by the given profile text.
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--profile",
                                 home->file("sim.ini")},
        home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
  }
  void open(const extmod::DialogInputs& in) {
    // The line callback always returns kLine.
    dlg = std::make_unique<TDlgExtModConfig>(nullptr, *device, [] { return std::string(kLine); }, in);
  }
  // The control type defaults to QLineEdit, since most lookups are fields.
  template <typename T = QLineEdit>
  T* control(const char* name) {
    T* c = dlg->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }
  QAction* action(const char* name) {
    auto* a = dlg->findChild<QAction*>(name);
    if (!a) qFatal("no action %s", name);
    return a;
  }
  bool checked(const char* name) { return control<QAbstractButton>(name)->isChecked(); }
  // Types into the field as a person does: focused, key by key at the cursor.
  void type(const char* name, const QString& keys) {
    QLineEdit* e = control(name);
    e->setFocus();
    QTest::keyClicks(e, keys);
  }
  // Shows the dialog without the read it would start by itself half a second later.
  void showWithoutFirstRead() {
    dlg->show();
    control<QTimer>("Timer1")->stop();
    // Waits until the window is active, so focus and key events reach its fields.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
  }
  // Shows the dialog and waits for the first read, which it starts by itself.
  void showAndWaitForFirstRead() {
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("ReadBtn")->isEnabled(), 10000);
  }
  // A block put into the module as another program would.
  void put(std::uint8_t sub, const Bytes& data) {
    // A separate device, so its frames bypass the observer and never land in sent. It authorizes
    // with the default main key before writing.
    TDevice d;
    d.Connect(kLine);
    d.Authorize(kAuthDefaultMain);
    d.WriteParam(kModuleParam, sub, 0, static_cast<int>(data.size()), data.data());
    d.CloseAccess();
    d.Disconnect();
  }
  Bytes held(std::uint8_t sub) {
    // Reads the block back without authorizing, through a device of its own.
    TDevice d;
    d.Connect(kLine);
    d.ReadParam(kModuleParam, sub);
    Bytes b(d.AnswerData, d.AnswerData + d.DataLength());
    d.Disconnect();
    return b;
  }
  std::size_t writesOf(std::uint8_t sub) const {
    // Counts sent bodies that begin with 0x10, kModuleParam and the sub-index.
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [sub](const Bytes& b) {
      return b.size() >= 3 && b[0] == 0x10 && b[1] == kModuleParam && b[2] == sub;
    }));
  }
  // The Ethernet block of a module in a known state: 10.0.0.7/255.255.255.0 via 10.0.0.1,
  // MAC 02:00:00:00:00:0A, connection 1 on port 502 routed, the others unused.
  static Bytes ethernetBlock() {
    // Offsets 0 to 5 hold the MAC, 6 to 9 the IP, 10 to 13 the mask and 14 to 17 the gateway.
    Bytes b{0x02, 0, 0, 0, 0, 0x0A, 10, 0, 0, 7, 255, 255, 255, 0, 10, 0, 0, 1};
    // Four ports, low byte first, at offsets 18 to 25: 502 is stored as 0xF6, 0x01.
    for (std::uint16_t port : {502, 0, 0, 0}) {
      b.push_back(static_cast<std::uint8_t>(port & 0xFF));
      b.push_back(static_cast<std::uint8_t>(port >> 8));
    }
    // Offset 26, the last of 27 bytes, holds 0x01 for connection 1 being routed.
    b.push_back(0x01);
    return b;
  }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    // A fresh RecordingUi, so messages from the previous test do not carry over.
    ui_ = RecordingUi{};
    setUi(&ui_);
    sent.clear();
    onFrame = nullptr;
    device = std::make_unique<TDevice>();
    // Only sent frames of at least four bytes are kept. The first byte and the last two are
    // dropped, so an n-byte frame leaves n-3 body bytes.
    device->Connection->SetObserver([this](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir != FrameDirection::Sent || n < 4) return;
      sent.emplace_back(b + 1, b + n - 2);
      if (onFrame) onFrame();
    });
    // The hook is static, and a lambda left from an earlier test would refer to that test's
    // locals.
    TDlgExtModConfig::fileDialogHook = nullptr;
  }
  void cleanup() {
    // The dialog is destroyed before the device it was given, and the simulator only after both.
    dlg.reset();
    device.reset();
    sim.reset();
    TDlgExtModConfig::fileDialogHook = nullptr;
    setUi(nullptr);
    // The old folder is restored before the home is deleted.
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  // ---- set-up ----

  void setUpFollowsTheModule_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < setUpCases().size(); ++i) QTest::newRow(setUpCases()[i].name) << int(i);
  }
  void setUpFollowsTheModule() {
    QFETCH(int, index);
    const SetUpCase& c = setUpCases()[static_cast<std::size_t>(index)];
    {
      // With a font small enough for every page the dialog has its design size; with a
      // wider one it grows to what its contents need rather than cut a caption.
      const QFont usual = QApplication::font();
      QFont small = usual;
      small.setPointSize(6);
      QApplication::setFont(small);
      open(c.in);
      QApplication::setFont(usual);
      dlg->show();
      control<QTimer>("Timer1")->stop();
      QCOMPARE(dlg->size(), c.size);
    }
    open(c.in);
    dlg->show();
    control<QTimer>("Timer1")->stop();
    // expandedTo takes the larger of each dimension: a design size of 300x260 with a hint of
    // 320x240 gives 320x260.
    QCOMPARE(dlg->size(), c.size.expandedTo(dlg->minimumSizeHint()));
    QCOMPARE(dlg->windowTitle(), c.title);
    // Exactly one page is visible: the one the case names.
    for (const char* page : {"Mod1TabSheet", "Mod2TabSheet", "Mod3TabSheet", "Mod4TabSheet", "Mod5TabSheet"})
      QCOMPARE(control<QWidget>(page)->isVisible(), QString(page) == c.page);
    QCOMPARE(control("KodEdit")->text(), c.kod);
    QCOMPARE(control("TypeEdit")->text(), c.type);
    // ModEdit and its label are visible only when the case's mod is not null.
    QCOMPARE(control("ModEdit")->isVisible(), !c.mod.isNull());
    QCOMPARE(control<QLabel>("ModLabel")->isVisible(), !c.mod.isNull());
    if (!c.mod.isNull()) QCOMPARE(control("ModEdit")->text(), c.mod);
    for (const char* b : {"StateBtn", "PasswordBtn", "ResetBtn", "ModPortBtn", "MeterPortBtn"}) {
      const bool shown = std::find_if(c.topButtons.begin(), c.topButtons.end(),
                                      [b](const char* n) { return QString(n) == b; }) != c.topButtons.end();
      QVERIFY2(control<QPushButton>(b)->isVisible() == shown, b);
    }
    for (const char* b : {"ReadBtn", "WriteBtn", "CloseBtn"}) {
      const bool shown = std::find_if(c.bottomButtons.begin(), c.bottomButtons.end(),
                                      [b](const char* n) { return QString(n) == b; }) != c.bottomButtons.end();
      QVERIFY2(control<QPushButton>(b)->isVisible() == shown, b);
    }
    // Nothing can be read or written before the dialog's own first read.
    QVERIFY(!control<QPushButton>("ReadBtn")->isEnabled());
    QVERIFY(!control<QPushButton>("WriteBtn")->isEnabled());
  }

  void captionsOfTheTwoSlotPagesAndButtons() {
    open(inputs(0, 2, 601, 2));
    QCOMPARE(control<QPushButton>("MeterPortBtn")->text(), QString("Интерфейс\nсчетчика"));
    QCOMPARE(control<QPushButton>("ModPortBtn")->text(), QString("Интерфейс\nмодуля"));
    QCOMPARE(control<QPushButton>("SyncTimeBtn")->text(), QString("Синхронизация\nвремени"));
    open(inputs(1, 1));
    QCOMPARE(control<QGroupBox>("gbInterface1")->title(), QString("Дополнительный интерфейс 1"));
    QCOMPARE(control<QGroupBox>("gbInterface2")->title(), QString("Дополнительный интерфейс 2"));
    // isVisibleTo judges visibility without the dialog being shown.
    QVERIFY(control<QGroupBox>("gbInterface2")->isVisibleTo(dlg.get()));
    open(inputs(0, 1, 600, 2));
    QCOMPARE(control<QGroupBox>("gbInterface1")->title(), QString("Дополнительный интерфейс"));
    QVERIFY(!control<QGroupBox>("gbInterface2")->isVisibleTo(dlg.get()));
  }

  // The installed module differs from the configured one: the field says so in red.
  void aModuleOtherThanConfiguredIsShownInRed() {
    open(inputs(4, 3));
    // Configured code 4 with code 3 installed paints the field's background red; codes that agree
    // do not.
    QCOMPARE(control("ModEdit")->palette().color(QPalette::Base), QColor(Qt::red));
    open(inputs(4, 4));
    QVERIFY(control("ModEdit")->palette().color(QPalette::Base) != QColor(Qt::red));
  }

  void anUnknownModuleIsRefusedWithItsName() {
    // Code 7, and an installed code of 200, are both refused by the constructor. If it did not
    // throw, message would stay empty and the comparison would fail.
    for (const auto& in : {inputs(7, 7), inputs(0, 200, 620, 2)}) {
      QString message;
      try {
        open(in);
      } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
      }
      QCOMPARE(message, QString("Неизвестный модуль расширения"));
    }
  }

  void bottomButtonsAreSpreadEvenly_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("buttons");
    QTest::newRow("three buttons") << 3 << 3;
    QTest::newRow("NB-IoT: Отмена alone") << 5 << 1;
  }
  void bottomButtonsAreSpreadEvenly() {
    QFETCH(int, code);
    QFETCH(int, buttons);
    open(inputs(code, code));
    dlg->show();
    control<QTimer>("Timer1")->stop();
    // The layout is checked at the shown width and again 137 pixels wider, so the spacing must
    // follow a resize.
    for (int width : {dlg->width(), dlg->width() + 137}) {
      dlg->resize(width, dlg->height());
      QCoreApplication::processEvents();
      auto* panel = control<QWidget>("BottomPanel");
      std::vector<QPushButton*> shown;
      for (const char* b : {"ReadBtn", "WriteBtn", "CloseBtn"})
        if (control<QPushButton>(b)->isVisible()) shown.push_back(control<QPushButton>(b));
      QCOMPARE(int(shown.size()), buttons);
      const int w = shown.front()->width();
      // Equal gaps around and between buttons of the first button's width. With a 530-pixel panel
      // and three 100-pixel buttons, the gap is (530-300)/4 = 57, so x is 57, 214 and 371.
      const int gap = (panel->width() - buttons * w) / (buttons + 1);
      QVERIFY(gap > 0);
      for (int i = 0; i < buttons; ++i) QCOMPARE(shown[std::size_t(i)]->x(), gap + i * (gap + w));
    }
  }

  void limitsHintsAndMasks() {
    open(inputs(0, 2, 601, 2));
    const std::pair<const char*, int> limits[] = {
        {"GsmApnEdit", 80},     {"GsmApnUserEdit", 80}, {"NTPServerEdit", 80},        {"GsmApnPasswordEdit", 79},
        {"GsmServerPortEdit", 5}, {"NTPPortEdit", 5},     {"UTCEdit", 5},               {"GsmExchangeTimeoutEdit", 5},
        {"NTPSyncTimeEdit", 5}, {"MaxClientsEdit", 2},  {"NetAdrEdit", 3},            {"FizAdrEdit", 5}};
    // Each field's maxLength must equal its limit; a failure names the field.
    for (const auto& [name, limit] : limits) QVERIFY2(control(name)->maxLength() == limit, name);
    QCOMPARE(control("GsmApnPasswordEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(control("NetAdrEdit")->toolTip(), QString("Сетевой адрес для протокола KVN"));
    QCOMPARE(control<QComboBox>("cbAuthMethod")->toolTip(),
             QString("Метод проверки пароля при настройке точки доступа"));
    open(inputs(4, 4));
    if (!checked("cbSAP")) control<QCheckBox>("cbSAP")->click();  // the channel field is on with it
    for (const char* name : {"ssidJAPEdit", "pswJAPEdit", "ssidSAPEdit", "pswSAPEdit"})
      QVERIFY2(control(name)->maxLength() == 80, name);
    QCOMPARE(control("NetbiosNameEdit")->maxLength(), 15);
    QCOMPARE(control("ipSAPEdit")->toolTip(), QString("DDD.DDD.DDD.DDD"));
    QCOMPARE(control("macJAPEdit")->toolTip(), QString("HH:HH:HH:HH:HH:HH"));
    QCOMPARE(control("chlSAPEdit")->toolTip(), QString("1...13"));
  }

  // ---- binding: what an edit does on the screen ----

  void aPortTicksItsConnectionBoxAndBack() {
    open(inputs(3, 3));
    // A non-zero port ticks the connection box, and 0 clears it.
    control("Port2Edit")->setText("502");
    QVERIFY(checked("cbLink2"));
    QVERIFY(!checked("cbRoute2"));  // the routing box is another control
    control("Port2Edit")->setText("0");
    QVERIFY(!checked("cbLink2"));
    // Ticking the box fills in 10001, and clearing it writes 0 back.
    control<QCheckBox>("cbLink3")->click();
    QCOMPARE(control("Port3Edit")->text(), QString("10001"));
    control<QCheckBox>("cbLink3")->click();
    QCOMPARE(control("Port3Edit")->text(), QString("0"));
    // The routing box ticks on its own, without the connection box.
    control<QCheckBox>("cbRoute4")->click();
    QVERIFY(checked("cbRoute4"));
    QVERIFY(!checked("cbLink4"));
  }

  // A number field shows the number it holds as soon as it is typed into, and the cursor
  // stays where the person was typing.
  void aNumberFieldRewritesItselfUnderTheCursor() {
    open(inputs(0, 2, 601, 2));
    // Shown so that the field can take the focus and key presses.
    showWithoutFirstRead();
    QLineEdit* e = control("GsmRepeatTimeoutEdit");
    e->setText("15");
    e->setFocus();
    e->setCursorPosition(0);
    QVERIFY(e->hasFocus());
    // The 0 typed at the start gives "015". It is rewritten to "15", and the cursor stays at 1,
    // right after the typed key.
    QTest::keyClicks(e, "0");  // "015" is the number 15
    QCOMPARE(e->text(), QString("15"));
    QCOMPARE(e->cursorPosition(), 1);
    // Typing at the end gives 150, with the cursor at the end, 3.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, "0");
    QCOMPARE(e->text(), QString("150"));
    QCOMPARE(e->cursorPosition(), 3);
  }

  void digitsOnlyFieldsDropOtherKeys() {
    open(inputs(3, 3));
    control("Port1Edit")->clear();
    // Only digits are kept: "5a0-1 " leaves 501. Backspace still works as usual.
    type("Port1Edit", "5a0-1 ");
    QCOMPARE(control("Port1Edit")->text(), QString("501"));
    QTest::keyClick(control("Port1Edit"), Qt::Key_Backspace);
    QCOMPARE(control("Port1Edit")->text(), QString("50"));
    control("EthIpEdit")->clear();
    type("EthIpEdit", "10.0.0.1");  // an ordinary field takes everything
    QCOMPARE(control("EthIpEdit")->text(), QString("10.0.0.1"));
    open(inputs(4, 4));
    if (!checked("cbSAP")) control<QCheckBox>("cbSAP")->click();  // the channel field is on with it
    // Each of these Wi-Fi fields turns "1x2" into "12".
    for (const char* name :
         {"chlSAPEdit", "ServerPortEdit", "ExchangeTimeoutWIFIEdit", "RecoverTimeoutWIFIEdit", "RepeateConnectWIFIEdit"}) {
      control(name)->clear();
      type(name, "1x2");
      QVERIFY2(control(name)->text() == "12", name);
    }
  }

  void wifiFieldsFollowTheirBoxesOnScreen() {
    open(inputs(4, 4));
    const auto enabled = [this](const char* name) { return control<QWidget>(name)->isEnabled(); };
    // Both boxes are cleared first, whatever state the page starts in.
    if (checked("cbJAP")) control<QCheckBox>("cbJAP")->click();
    if (checked("cbSAP")) control<QCheckBox>("cbSAP")->click();
    for (const char* name : {"ssidJAPEdit", "pswJAPEdit", "macJAPEdit", "rbAutoIPJAP", "rbManualIPJAP", "ipJAPEdit",
                             "ssidSAPEdit", "pswSAPEdit", "ecnSAPCombo", "chlSAPEdit", "ipSAPEdit", "ip1DHCPSAPEdit",
                             "rbManualIPSAP"})
      QVERIFY2(!enabled(name), name);

    control<QCheckBox>("cbJAP")->click();
    for (const char* name : {"ssidJAPEdit", "pswJAPEdit", "macJAPEdit", "rbAutoIPJAP", "rbManualIPJAP"})
      QVERIFY2(enabled(name), name);
    control<QRadioButton>("rbAutoIPJAP")->click();
    QVERIFY(checked("rbAutoIPJAP"));
    QVERIFY(!checked("rbManualIPJAP"));
    QVERIFY(!enabled("ipJAPEdit"));
    control<QRadioButton>("rbManualIPJAP")->click();
    QVERIFY(checked("rbManualIPJAP"));
    QVERIFY(!checked("rbAutoIPJAP"));
    for (const char* name : {"ipJAPEdit", "maskJAPEdit", "gwJAPEdit"}) QVERIFY2(enabled(name), name);
    control<QRadioButton>("rbManualIPJAP")->click();  // a second click keeps it selected
    QVERIFY(checked("rbManualIPJAP"));

    control<QCheckBox>("cbSAP")->click();
    for (const char* name : {"ssidSAPEdit", "cbHideSAP", "pswSAPEdit", "ecnSAPCombo", "chlSAPEdit", "ipSAPEdit",
                             "rbAutoDHCPSAP", "rbManualDHCPSAP", "rbManualIPSAP"})
      QVERIFY2(enabled(name), name);
    control<QRadioButton>("rbAutoDHCPSAP")->click();
    QVERIFY(!enabled("ip1DHCPSAPEdit"));
    control<QRadioButton>("rbManualDHCPSAP")->click();
    QVERIFY(enabled("ip1DHCPSAPEdit"));
    QVERIFY(enabled("ip2DHCPSAPEdit"));
    // The caption of the encryption list goes with it.
    QLabel* ecnLabel = nullptr;
    // The encryption caption has no name of its own, so it is found as the label whose buddy is
    // the list.
    for (QLabel* l : dlg->findChildren<QLabel*>())
      if (l->buddy() == control<QWidget>("ecnSAPCombo")) ecnLabel = l;
    QVERIFY(ecnLabel && ecnLabel->isEnabled());
    control<QCheckBox>("cbSAP")->click();
    QVERIFY(!enabled("ip1DHCPSAPEdit"));
    QVERIFY(!ecnLabel->isEnabled());

    // The Wi-Fi passwords are shown in clear only on request; the APN one never.
    QCOMPARE(control("pswJAPEdit")->echoMode(), QLineEdit::Password);
    control<QCheckBox>("cbShowPasswords")->click();
    QCOMPARE(control("pswJAPEdit")->echoMode(), QLineEdit::Normal);
    QCOMPARE(control("pswSAPEdit")->echoMode(), QLineEdit::Normal);
    control<QCheckBox>("cbShowPasswords")->click();
    QCOMPARE(control("pswSAPEdit")->echoMode(), QLineEdit::Password);
  }

  // ---- operations against meter-sim ----

  // The dialog reads by itself once it shows; only then can it read again, and only a
  // read that completed lets it write. While the read runs the settings are disabled.
  void theFirstReadFillsThePageAndEnablesReadAndWrite() {
    // The profile fits code 3, the Ethernet module, in the first slot, to match inputs(3, 3).
    startSim("[slot1]\ncode=3\n");
    // The block is put before the dialog opens, so the first read returns it.
    put(111, ethernetBlock());
    open(inputs(3, 3));
    std::optional<bool> fieldDuringRead, buttonDuringRead;
    onFrame = [&] {
      // Only the first sent frame is looked at, while the read is still running.
      if (fieldDuringRead) return;
      fieldDuringRead = control("EthIpEdit")->isEnabled();
      buttonDuringRead = control<QPushButton>("ReadBtn")->isEnabled();
    };
    dlg->show();
    QVERIFY(!control<QPushButton>("ReadBtn")->isEnabled());
    QVERIFY(!control<QPushButton>("WriteBtn")->isEnabled());
    // Allows up to ten seconds for the read over the pty.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("WriteBtn")->isEnabled(), 10000);
    QCOMPARE(fieldDuringRead, std::optional<bool>(false));
    QCOMPARE(buttonDuringRead, std::optional<bool>(false));
    QVERIFY(control<QPushButton>("ReadBtn")->isEnabled());
    QVERIFY(control("EthIpEdit")->isEnabled());
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(control("EthIpEdit")->text(), QString("10.0.0.7"));
    QCOMPARE(control("EthMaskEdit")->text(), QString("255.255.255.0"));
    QCOMPARE(control("EthMacEdit")->text(), QString("02:00:00:00:00:0A"));
    QCOMPARE(control("Port1Edit")->text(), QString("502"));
    QVERIFY(checked("cbLink1"));
    QVERIFY(checked("cbRoute1"));
    QVERIFY(!checked("cbLink2"));
  }

  void aFailedFirstReadLeavesWriteDisabled() {
    // No simulator is started, so the read fails with a single "Ошибка: " message, and the fields
    // are enabled again afterwards.
    open(inputs(3, 3));  // no meter on the line
    dlg->show();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("ReadBtn")->isEnabled(), 10000);
    QVERIFY(!control<QPushButton>("WriteBtn")->isEnabled());
    QCOMPARE(ui_.shown.size(), std::size_t(1));
    QVERIFY(ui_.shown[0].rfind("Ошибка: ", 0) == 0);
    QVERIFY(control("EthIpEdit")->isEnabled());
  }

  // Read, edit, write: the module holds what the page shows.
  void aWriteSendsWhatThePageShows() {
    startSim("[slot1]\ncode=3\n");
    put(111, ethernetBlock());
    open(inputs(3, 3));
    showAndWaitForFirstRead();
    control("EthIpEdit")->setText("10.0.0.8");
    control<QCheckBox>("cbLink2")->click();
    control<QCheckBox>("cbRoute1")->click();
    // sent is cleared so that writesOf counts only the frames of the write.
    sent.clear();
    control<QPushButton>("WriteBtn")->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(writesOf(111), std::size_t(1));
    Bytes expected = ethernetBlock();
    // The IP's last octet becomes 8. Port 2 becomes 10001, which is 0x2711 stored low byte first,
    // and unticking cbRoute1 clears the last byte.
    expected[9] = 8;
    expected[20] = 0x11;  // 10001
    expected[21] = 0x27;
    expected[26] = 0x00;
    // held reads from the simulator what it stored from the write.
    QCOMPARE(held(111), expected);
    QVERIFY(control<QPushButton>("WriteBtn")->isEnabled());
  }

  // A field that does not pass gets the focus before its message shows, and nothing is
  // sent.
  void aValidationErrorLandsOnItsField() {
    startSim("[slot1]\ncode=3\n");
    open(inputs(3, 3));
    showAndWaitForFirstRead();
    // The window must be active for focusWidget to follow the field that got focus.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    control("EthMaskEdit")->setText("255.255.0");
    QWidget* focusedAtMessage = nullptr;
    // Runs when the message is recorded, so it captures the focus at that exact moment.
    ui_.onMessage = [&] { focusedAtMessage = dlg->focusWidget(); };
    sent.clear();
    control<QPushButton>("WriteBtn")->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Неверная маска подсети"});
    QCOMPARE(focusedAtMessage, control<QWidget>("EthMaskEdit"));
    // Validation stops the write before any frame is sent.
    QVERIFY(sent.empty());
    QVERIFY(control<QPushButton>("WriteBtn")->isEnabled());
  }

  // ---- the configuration file through the page's menu ----

  void aSavedFileLoadsBackIntoAnotherDialog() {
    const std::string path = home->file("site.mod");
    open(inputs(3, 3));
    control("EthIpEdit")->setText("192.168.0.5");
    control("EthMacEdit")->setText("00:1A:2B:3C:4D:5E");
    control("Port3Edit")->setText("502");
    control<QCheckBox>("cbRoute2")->click();
    std::vector<bool> asked;
    // The hook is called with true for save and false for load; both get the same path.
    TDlgExtModConfig::fileDialogHook = [&](bool save) {
      asked.push_back(save);
      return QString::fromStdString(path);
    };
    action("SaveMenu")->trigger();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(asked, std::vector<bool>{true});

    // A second dialog replaces the first, with cbLink3 still clear on its fresh page.
    open(inputs(3, 3));
    QVERIFY(!checked("cbLink3"));
    action("LoadMenu")->trigger();
    QCOMPARE(asked, (std::vector<bool>{true, false}));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(control("EthIpEdit")->text(), QString("192.168.0.5"));
    QCOMPARE(control("EthMacEdit")->text(), QString("00:1A:2B:3C:4D:5E"));
    QCOMPARE(control("Port3Edit")->text(), QString("502"));
    QVERIFY(checked("cbLink3"));
    QVERIFY(checked("cbRoute2"));
    QVERIFY(!checked("cbLink2"));
  }

  // Save validates before it asks for a file; a field that does not pass gets the focus.
  void saveValidatesBeforeAskingForAFile() {
    open(inputs(3, 3));
    showWithoutFirstRead();
    control("EthMacEdit")->setText("00:1A:2B");
    bool asked = false;
    TDlgExtModConfig::fileDialogHook = [&](bool) {
      asked = true;
      return QString::fromStdString(home->file("x.mod"));
    };
    action("SaveMenu")->trigger();
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Неверный MAC-адрес"});
    QVERIFY(!asked);
    QCOMPARE(dlg->focusWidget(), control<QWidget>("EthMacEdit"));
    // The file is never created, because validation stopped the save first.
    QVERIFY(!QFile::exists(QString::fromStdString(home->file("x.mod"))));
  }

  // Serial interface modules have no file: the menu does nothing, not even validate
  // lists that have no selection yet.
  void modulesWithoutAFileHaveNothingToSave() {
    open(inputs(1, 1));
    bool asked = false;
    TDlgExtModConfig::fileDialogHook = [&](bool) {
      asked = true;
      return QString::fromStdString(home->file("x.mod"));
    };
    QVERIFY(!action("SaveMenu")->isEnabled());
    QVERIFY(!action("LoadMenu")->isEnabled());
    // The slots are called directly, bypassing the disabled actions, and still show nothing and
    // ask for no file.
    dlg->SaveMenuClick();
    dlg->LoadMenuClick();
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(!asked);
  }

  void aCancelledFileDialogChangesNothing() {
    open(inputs(3, 3));
    control("EthIpEdit")->setText("1.2.3.4");
    // An empty path stands for a cancelled file dialog: load leaves the fields as they are and
    // save writes nothing.
    TDlgExtModConfig::fileDialogHook = [](bool) { return QString(); };
    action("LoadMenu")->trigger();
    action("SaveMenu")->trigger();
    QCOMPARE(control("EthIpEdit")->text(), QString("1.2.3.4"));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }

  void cancelClosesWithoutAQuestion() {
    open(inputs(3, 3));
    showWithoutFirstRead();
    control("EthIpEdit")->setText("1.2.3.4");
    // Close rejects at once even after an edit, asks nothing, and sends no frame.
    control<QPushButton>("CloseBtn")->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(sent.empty());
  }

  void enterInAFieldKeepsTheDialogAndWhatWasTyped() {
    open(inputs(3, 3));
    showWithoutFirstRead();
    type("EthIpEdit", "1.2.3.4");
    // Neither Return nor Enter closes the dialog or loses the typed text. Escape still closes it.
    QTest::keyClick(control("EthIpEdit"), Qt::Key_Return);
    QTest::keyClick(control("EthIpEdit"), Qt::Key_Enter);
    QVERIFY(dlg->isVisible());
    QCOMPARE(control("EthIpEdit")->text(), QString("1.2.3.4"));
    QTest::keyClick(control("EthIpEdit"), Qt::Key_Escape);
    QVERIFY(!dlg->isVisible());
  }
};

QTEST_MAIN(tst_DlgExtModConfig)
#include "tst_DlgExtModConfig.moc"
