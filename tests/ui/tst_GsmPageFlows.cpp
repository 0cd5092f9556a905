// The GSM page as an engineer uses it against meter-sim over a pty: read, change a field,
// write, and look at what the page shows and what the module holds afterwards. One flow
// per test, its cases in a table.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "Device.h"
#include "FrameSetGSM.h"
#include "GsmSettings.h"
#include "MainForm.h"
#include "PasswordScramble.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

using namespace gsm;

namespace {

constexpr const char* kSerial = "1020304050";
constexpr const char* kMeterPassword = "11111111";  // not the default: every write asks for it
constexpr const char* kWriteQuestion =
    "Предупреждение: Чтение не завершено. Записать настройки, показанные на странице?";

Bytes text(const char* utf8, std::size_t size) { return EncodeText(*MakeTextField(utf8), size); }

// One change the engineer makes: the control and what is typed or chosen there.
struct Edit {
  const char* control;
  QString value;  // text for edits, item index for lists, "click" for check boxes
};

// A field changed twice: first to a value that a successful write sends, then to one that
// a refused write leaves on the page. shownA/B: control, text it must show afterwards.
struct FieldCase {
  const char* name;
  Edit a, b;
  std::vector<std::pair<const char*, QString>> shownA, shownB;
  std::uint8_t block;
  Bytes heldA;  // the block in the module after the first write
};

const std::vector<FieldCase>& fieldCases() {
  static const std::vector<FieldCase> cases = {
      {"radio technology", {"cbRadioMode", "3"}, {"cbRadioMode", "2"}, {{"cbRadioMode", "4G"}}, {{"cbRadioMode", "3G"}},
       kBlockRadioMode, Bytes{3}},
      {"authentication", {"cbAuthMethod", "2"}, {"cbAuthMethod", "3"}, {{"cbAuthMethod", "PAP"}},
       {{"cbAuthMethod", "CHAP"}}, kBlockAuthMethod, Bytes{1}},
      {"SMTP security and its port", {"cbSSL", "1"}, {"cbSSL", "2"},
       {{"cbSSL", "SSL"}, {"SmtpPortEdit", "465"}}, {{"cbSSL", "STARTTLS"}, {"SmtpPortEdit", "587"}},
       kBlockSmtpSecurity, Bytes{1}},
      {"SMTP port", {"SmtpPortEdit", "2525"}, {"SmtpPortEdit", "26"}, {{"SmtpPortEdit", "2525"}},
       {{"SmtpPortEdit", "26"}}, kBlockSmtpServer, EncodePortHost(2525, TextField{})},
      {"NTP server", {"NTPServerEdit", "ntp.example.org"}, {"NTPServerEdit", "time.example.org"},
       {{"NTPServerEdit", "ntp.example.org"}}, {{"NTPServerEdit", "time.example.org"}}, kBlockNtpServer,
       EncodePortHost(123, *MakeTextField("ntp.example.org"))},
      {"NTP port", {"NTPPortEdit", "1123"}, {"NTPPortEdit", "2123"}, {{"NTPPortEdit", "1123"}},
       {{"NTPPortEdit", "2123"}}, kBlockNtpServer, EncodePortHost(1123, *MakeTextField(kDefaultNtpHost))},
      {"retry timer", {"RepeatTimeoutEdit", "120"}, {"RepeatTimeoutEdit", "900"}, {{"RepeatTimeoutEdit", "120"}},
       {{"RepeatTimeoutEdit", "900"}}, kBlockTimers, EncodeTimers({120, 60, 1800, 60, 24, 1, 60, 1})},
      // A timer below its clamp goes out clamped, and the page says so.
      {"clamped no-exchange timer", {"ExchangeTimeoutEdit", "5"}, {"ExchangeTimeoutEdit", "20"},
       {{"ExchangeTimeoutEdit", "10"}}, {{"ExchangeTimeoutEdit", "20"}}, kBlockTimers,
       EncodeTimers({300, 10, 1800, 60, 24, 1, 60, 1})},
      {"TCP server", {"cbServer", "click"}, {"cbServer", "click"},
       {{"cbServer", "on"}, {"ServerPortEdit", "10001"}}, {{"cbServer", "off"}, {"ServerPortEdit", "0"}},
       kBlockServerPort, EncodeU16(10001)},
      {"UTC offset", {"UTCEdit", "-5"}, {"UTCEdit", "7"}, {{"UTCEdit", "-5"}}, {{"UTCEdit", "+7"}}, kBlockUtcOffset,
       Bytes{0xFB}},
  };
  return cases;
}

}  // namespace

class tst_GsmPageFlows : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;
  std::unique_ptr<BackgroundProcess> sim;
  std::unique_ptr<TDevice> device;
  std::unique_ptr<TMainForm> window;
  TFrameSetGSM* page = nullptr;
  std::vector<Bytes> writes;  // parameter 69 writes as sent: sub-index, then data
  std::function<void(int)> onFrame;  // called with the number of each frame sent

  void startSim(std::vector<std::string> extra = {}) {
    sim.reset();
    std::vector<std::string> argv{METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--profile",
                                  home->file("sim.ini"), "--version", "3.71"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim = std::make_unique<BackgroundProcess>(argv, home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
  }
  void openWindow(bool batch = false) {
    device = std::make_unique<TDevice>();
    int frames = 0;
    device->Connection->SetObserver([this, frames](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) mutable {
      if (dir != FrameDirection::Sent) return;
      if (n > 4 && b[1] == 0x10 && b[2] == kModuleParam) writes.emplace_back(b + 3, b + n - 2);
      if (onFrame) onFrame(++frames);
    });
    window = std::make_unique<TMainForm>(*device, 0, batch);
    page = window->findChild<TFrameSetGSM*>();
    page->openTestWindow = [] {};
  }
  template <typename T = QLineEdit>
  T* control(const char* name) {
    T* c = page->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }
  void apply(const Edit& e) {
    QWidget* w = page->findChild<QWidget*>(e.control);
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      box->click();
    } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) {
      combo->setEditText(e.value);
    } else if (combo) {
      const int index = e.value.toInt();
      combo->setCurrentIndex(index);
      emit combo->activated(index);  // the engineer's choice, not the program's
    } else {
      control(e.control)->setText(e.value);
    }
  }
  QString shown(const char* name) {
    QWidget* w = page->findChild<QWidget*>(name);
    if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked() ? "on" : "off";
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    return control(name)->text();
  }
  // The module's block as another program reads it (the window closes its link after
  // every operation).
  Bytes held(std::uint8_t sub) {
    TDevice reader;
    reader.Connect("RS232[1](5)");
    reader.ReadParam(kModuleParam, sub);
    Bytes b(reader.AnswerData, reader.AnswerData + reader.DataLength());
    reader.Disconnect();
    return b;
  }
  bool wrote(std::uint8_t sub) const {
    return std::any_of(writes.begin(), writes.end(), [sub](const Bytes& b) { return b[0] == sub; });
  }
  // A password put into the module the way the program sends it.
  void putPassword(std::uint8_t sub, std::uint8_t constant, const char* password) {
    std::array<std::uint8_t, gsm_password::kBlockSize> block{};
    const Bytes plain = text(password, gsm_password::kBlockSize);
    std::copy(plain.begin(), plain.end(), block.begin());
    const auto scrambled = gsm_password::Scramble(block, kSerial, constant);
    TDevice d;
    d.Connect("RS232[1](5)");
    d.Authorize(kAuthDefaultMain);
    d.WriteParam(kModuleParam, sub, 0, static_cast<int>(scrambled.size()), scrambled.data());
    d.CloseAccess();
    d.Disconnect();
  }
  QLabel* readState() { return page->findChild<QLabel*>("lbReadState"); }

 private slots:
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    home->write("sim.ini", std::string("[meter]\npassword=") + kMeterPassword + "\n[slot1]\nstep_ms=100\n");
    ui_ = RecordingUi{};
    ui_.answerByTitle["Запись настроек"] = MessageAnswer::Yes;
    setUi(&ui_);
    writes.clear();
    onFrame = nullptr;
  }
  void cleanup() {
    window.reset();
    device.reset();
    sim.reset();
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  // Read, change one field, write; then change it again and have the write refused.
  // Both times every control shows what the record holds, which is what the module got
  // (or would have got).
  void afterAWriteThePageShowsWhatWasSent_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < fieldCases().size(); ++i) QTest::newRow(fieldCases()[i].name) << int(i);
  }
  void afterAWriteThePageShowsWhatWasSent() {
    QFETCH(int, index);
    const FieldCase& c = fieldCases()[static_cast<std::size_t>(index)];
    startSim();
    openWindow();
    QCOMPARE(window->RunAction("Read"), std::optional<int>(0));

    apply(c.a);
    ui_.password = kMeterPassword;
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));
    QCOMPARE(shownBesidesChangeList(ui_), std::vector<std::string>{});
    for (const auto& [name, value] : c.shownA) QCOMPARE(shown(name), value);
    QCOMPARE(held(c.block), c.heldA);

    apply(c.b);
    ui_.password.reset();  // the password prompt is cancelled: nothing is written
    QCOMPARE(window->RunAction("Write"), std::optional<int>(-1));
    QCOMPARE(shownBesidesChangeList(ui_), std::vector<std::string>{"Ошибка: Несанкционированный доступ"});
    for (const auto& [name, value] : c.shownB) QCOMPARE(shown(name), value);
    QCOMPARE(held(c.block), c.heldA);

    // What the page shows is what the next write sends: the module gives it back.
    ui_.shown.clear();
    ui_.password = kMeterPassword;
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));
    for (const auto& [name, value] : c.shownB) QCOMPARE(shown(name), value);
    QCOMPARE(window->RunAction("Read"), std::optional<int>(0));
    for (const auto& [name, value] : c.shownB) QCOMPARE(shown(name), value);
  }

  // The module's passwords survive a write that nobody typed a password for, whether the
  // module reads them back as zeros or as they are.
  void passwordsNobodyTypedStayInTheModule_data() {
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("readFirst");
    QTest::newRow("module hides them, read then write") << false << true;
    QTest::newRow("module hides them, write on a fresh page") << false << false;
    QTest::newRow("module shows them, read then write") << true << true;
    QTest::newRow("module shows them, write on a fresh page") << true << false;
  }
  void passwordsNobodyTypedStayInTheModule() {
    QFETCH(bool, readable);
    QFETCH(bool, readFirst);
    home->write("sim.ini", "[slot1]\nstep_ms=100\n");
    startSim(readable ? std::vector<std::string>{"--gsm-passwords-readable"} : std::vector<std::string>{});
    putPassword(kBlockApnPassword, gsm_password::kApnPassword, "apn-secret");
    putPassword(kBlockSmtpPassword, gsm_password::kSmtpPassword, "smtp-pass");
    openWindow();
    if (readFirst) QCOMPARE(window->RunAction("Read"), std::optional<int>(0));
    const QString apnShown = readable && readFirst ? "apn-secret" : "";
    QCOMPARE(control("ApnPasswordEdit")->text(), apnShown);

    control("ApnEdit")->setText("my.apn");
    writes.clear();
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));
    QCOMPARE(shownBesidesChangeList(ui_), std::vector<std::string>{});
    QVERIFY(wrote(kBlockApn));
    if (readable && readFirst) {
      // What the module read back went back to it: a refill, not a wipe.
      QVERIFY(wrote(kBlockApnPassword));
    } else {
      QVERIFY(!wrote(kBlockApnPassword));
      QVERIFY(!wrote(kBlockSmtpPassword));
    }
    if (readable) {
      QCOMPARE(held(kBlockApnPassword), text("apn-secret", 81));
      QCOMPARE(held(kBlockSmtpPassword), text("smtp-pass", 81));
    }
    QCOMPARE(control("ApnPasswordEdit")->text(), QString());
  }

  // A read that stops halfway leaves a mix of the module's and the page's values. The page
  // says so until a read completes, and a write asks before it sends that mix.
  void anUnfinishedReadIsShownAndAWriteAsksFirst_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("state");
    QTest::newRow("cancelled") << true << "Чтение не завершено: Обмен прерван пользователем !";
    QTest::newRow("line lost") << false << "Чтение не завершено: Нет связи с электросчетчиком";
  }
  void anUnfinishedReadIsShownAndAWriteAsksFirst() {
    QFETCH(bool, cancelled);
    QFETCH(QString, state);
    home->write("sim.ini", "[slot1]\nstep_ms=100\n");
    home->write("connection.cfg", "RS232[1](5,9600,no,no,1,100)\r\n");
    if (cancelled) {
      startSim();
      onFrame = [](int frame) {
        if (frame == 12) ui().cancelWait();  // the engineer presses "Отмена" halfway
      };
    } else {
      startSim({"--fault", "silent-after", "--fault-count", "12"});  // the cable comes out
    }
    openWindow();
    QCOMPARE(window->RunAction("Read"), std::optional<int>(-1));
    onFrame = nullptr;
    QVERIFY(readState());
    QVERIFY(!readState()->isHidden());  // the window itself is not shown here
    QCOMPARE(readState()->text(), state);
    if (!cancelled) startSim();  // the cable is back

    ui_.shown.clear();
    writes.clear();
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));  // "Нет" is the default
    QCOMPARE(ui_.shown, std::vector<std::string>{kWriteQuestion});
    QVERIFY(writes.empty());

    ui_.shown.clear();
    ui_.answer = MessageAnswer::Yes;
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));
    QCOMPARE(ui_.shown, std::vector<std::string>{kWriteQuestion});
    QVERIFY(wrote(kBlockApn));
    QCOMPARE(readState()->text(), state);  // a write does not complete the read

    QCOMPARE(window->RunAction("Read"), std::optional<int>(0));
    QVERIFY(readState()->isHidden());
    ui_.shown.clear();
    ui_.answer.reset();
    writes.clear();
    QCOMPARE(window->RunAction("Write"), std::optional<int>(0));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QVERIFY(wrote(kBlockApn));
  }

  // Unattended, nobody can answer: the write refuses with the reason and the macro stops.
  void anUnattendedWriteAfterAnUnfinishedReadStops() {
    home->write("sim.ini", "[slot1]\nstep_ms=100\n");
    startSim();
    onFrame = [](int frame) {
      if (frame == 12) ui().cancelWait();
    };
    openWindow(true);
    QCOMPARE(window->RunAction("Read"), std::optional<int>(-1));
    onFrame = nullptr;
    ui_.shown.clear();
    writes.clear();
    QCOMPARE(window->RunAction("Write"), std::optional<int>(-1));
    QCOMPARE(ui_.shown,
             std::vector<std::string>{
                 "Ошибка: [RS232[1](5)] Чтение не завершено. Записать настройки, показанные на странице?"});
    QVERIFY(writes.empty());
  }
};

QTEST_MAIN(tst_GsmPageFlows)
#include "tst_GsmPageFlows.moc"
