// The GSM settings page on the offscreen platform: its place in the main window, the
// edit rules as the engineer meets them, recipients and the selection grid, and a read
// and a write against meter-sim over a pty, checked in the virtual module's blocks.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QScrollBar>
#include <QHeaderView>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "Device.h"
#include "FrameSetGSM.h"
#include "GsmSettings.h"
#include "MainForm.h"
#include "PasswordScramble.h"
#include "Process.h"
#include "SelectionGrid.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

using namespace gsm;

namespace {

// Grid rows (0-based, the title row is the header).
constexpr int kRowType = 1;         // "Тип", always sent
constexpr int kRowVoltage = 10;     // "Напряжение"
// With column 1 this row sets bit 2 of profile word 0; row 10 with column 4 sets bit 0 of word 3,
// as the grid test below checks.
constexpr int kRowTariffC = 45;     // "Тариф C"
constexpr int kColumnEvent = 1;
constexpr int kColumnHour = 4;

// Expected bytes of a text block: the UTF-8 text made into a text field and encoded to a fixed
// size, 81 bytes for the APN and password blocks and 82 for a recipient below.
Bytes text(const char* utf8, std::size_t size) { return EncodeText(*MakeTextField(utf8), size); }

}  // namespace

// init() gives every test slot a fresh page, folder and working directory, and cleanup() takes
// them away. Tests that need the main window or the simulator drop the fixture page first and
// build their own.
class tst_FrameSetGSM : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  // Held by pointer so init can create a new temporary program folder for each test and cleanup
  // can remove it.
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  // Working directory before init switches into the temporary folder; cleanup restores it.
  QString oldCwd;
  // The page context refers to this device, and it is declared before page, so it is destroyed
  // after the page.
  TDevice device;
  std::unique_ptr<TFrameSetGSM> page;
  // Names the page asked the context to run, in order.
  std::vector<std::string> commands;

  // Stops the run with qFatal when the control is missing; the default type covers the many line
  // edits.
  template <typename T = QLineEdit>
  T* control(TFrameSetGSM* p, const char* name) {
    T* c = p->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }
  template <typename T = QLineEdit>
  T* control(const char* name) { return control<T>(page.get(), name); }
  TSelectionGrid* grid() { return control<TSelectionGrid>("sgParam"); }
  // Scrolls the cell into view first so its visual rectangle lies inside the viewport, then clicks
  // the viewport at the cell's centre as a user would.
  void clickCell(int row, int column) {
    TSelectionGrid* g = grid();
    g->scrollTo(g->model()->index(row, column));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, column)).center());
  }
  // Ends editing with the given key: Return or Enter commits and Escape cancels, as
  // recipientEditorEntersOrCancels shows.
  void editRecipient(const QString& value, int key) {
    control<QPushButton>("btnEditDst")->click();
    control("MailToEdit")->setText(value);
    QTest::keyClick(control("MailToEdit"), Qt::Key(key));
  }

 private slots:
  // Built in dependency order: folder, working directory, UI, then the page.
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    ui_ = RecordingUi{};
    setUi(&ui_);
    commands.clear();
    // The context gets the device, a callback that answers false, and a command runner. The runner
    // records each name and reports success, since the comma expression pushes and then yields
    // true.
    page = std::make_unique<TFrameSetGSM>(
        nullptr, QList<QAction*>{},
        TPageContext{device, [] { return false; }, [this](const std::string& c) { return commands.push_back(c), true; }});
    // A fixed size so layout is settled before tests measure or click.
    page->resize(1000, 800);
    page->show();
  }
  void cleanup() {
    // Torn down in reverse: the page goes before the UI is detached and before the temporary
    // folder is removed.
    page.reset();
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void theWindowShowsThePageWithReadAndWrite() {
    // A separate device and main window; the fixture page is not part of them.
    TDevice d;
    TMainForm w(d, 0);
    auto* pages = w.findChild<QTabWidget*>("PageControl");
    QCOMPARE(pages->count(), 1);
    QCOMPARE(pages->tabText(0), QString(" GSM-модем "));
    QVERIFY(w.findChild<TFrameSetGSM*>());
    QVERIFY(w.Action("Read")->isEnabled());
    QVERIFY(w.Action("Write")->isEnabled());
    QVERIFY(!w.Action("Auto")->isEnabled());
    for (const char* name : {"SaveToFile", "SaveToXLS", "LoadFromFile", "PrintChart", "PrintTable"})
      QVERIFY2(!w.Action(name)->isVisible(), name);
  }

  void initialRecordFollowsTheInitialTexts() {
    // Before any read the record already matches the texts the edits start with.
    const GsmSettings& s = page->Settings();
    QCOMPARE(s.timers, (std::array<std::uint16_t, 8>{300, 60, 1800, 60, 24, 1, 60, 1}));
    QCOMPARE(int(s.utcOffset), 3);
    QCOMPARE(int(s.ntpPort), 123);
    QCOMPARE(int(s.smtpPort), 25);
    QCOMPARE(s.text(GsmText::NtpHost), std::string(kDefaultNtpHost));
    QCOMPARE(control<QComboBox>("cbRadioMode")->currentText(), QString("2G"));
    QCOMPARE(control<QComboBox>("cbMailTo")->count(), 4);
    QVERIFY(!grid()->isEnabled());
    QCOMPARE(control("ApnPasswordEdit")->echoMode(), QLineEdit::Password);
    // One checkbox switches both password edits to plain text.
    control<QCheckBox>("cbShowPasswords")->click();
    QCOMPARE(control("ApnPasswordEdit")->echoMode(), QLineEdit::Normal);
    QCOMPARE(control("SmtpPasswordEdit")->echoMode(), QLineEdit::Normal);
  }

  // Word 3 is how often the module looks for incoming SMS, not a sending timeout; word 0
  // is the pause before retrying after an error. The labels say so, in the page's letters.
  void timerLabelsNameWhatTheWordsMean() {
    // Goes by each label's buddy, so the check follows the label-to-edit link and not the layout.
    auto labelOf = [this](const char* edit) {
      for (QLabel* l : page->findChildren<QLabel*>())
        if (l->buddy() == control(edit)) return l->text();
      return QString("no label");
    };
    QCOMPARE(labelOf("SmsEdit"), QString("Таймаут проверки SMS, c:"));
    QCOMPARE(labelOf("RepeatTimeoutEdit"), QString("Таймаут повтора по ошибке, c:"));
    // right(2) of a text ending "c:" is "c:", so at(0) is the letter before the colon; comparing
    // its code with ushort('c') rejects any lookalike letter.
    QCOMPARE(labelOf("SmsEdit").right(2).at(0).unicode(), ushort('c'));  // Latin, as on the module's form
  }

  void numericEditsStoreAndShowWhatWillBeSent_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    // Only the low 16 bits are kept: 70000 - 65536 = 4464, shown and stored alike.
    QTest::newRow("server port keeps its low bits") << "ServerPortEdit" << "70000" << "4464" << 4464;
    // The server box clears with the port, and clearing it writes "0" back.
    QTest::newRow("server port emptied") << "ServerPortEdit" << "" << "0" << 0;
    // 200 does not fit a signed byte and wraps: 200 - 256 = -56.
    QTest::newRow("UTC too wide") << "UTCEdit" << "200" << "-56" << -56;
    // A leading plus is accepted and kept in the text.
    QTest::newRow("UTC with plus") << "UTCEdit" << "+3" << "+3" << 3;
    QTest::newRow("UTC negative") << "UTCEdit" << "-5" << "-5" << -5;
    // Text that is not a number stays on screen while the stored offset falls back to 3.
    QTest::newRow("UTC not a number") << "UTCEdit" << "abc" << "abc" << 3;
    // -1 wraps to the largest 16-bit value, 65535.
    QTest::newRow("retry timer -1") << "RepeatTimeoutEdit" << "-1" << "65535" << 65535;
    // A timer given something that is not a number keeps the text and stores that timer's
    // fallback, 300 for word 0.
    QTest::newRow("retry timer fallback") << "RepeatTimeoutEdit" << "x" << "x" << 300;
    // The fallback is not the last value: the edit held 7 just before, yet 10 is stored, and this
    // timer starts at 60.
    QTest::newRow("no-exchange fallback") << "ExchangeTimeoutEdit" << "" << "" << 10;
    QTest::newRow("restart fallback") << "ServerTimeoutEdit" << "-" << "-" << 1800;
    QTest::newRow("SMS fallback") << "SmsEdit" << "" << "" << 10;
    QTest::newRow("sync period") << "SyncTimeEdit" << "48" << "48" << 48;
    QTest::newRow("correct above fallback") << "AboveTimeEdit" << "" << "" << 1;
    QTest::newRow("correct below fallback") << "BelowTimeEdit" << "" << "" << 60;
    QTest::newRow("max clients fallback") << "MaxClientsEdit" << "" << "" << 1;
    QTest::newRow("NTP port fallback") << "NTPPortEdit" << "" << "" << 123;
  }
  void numericEditsStoreAndShowWhatWillBeSent() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    const GsmSettings& s = page->Settings();
    // Maps each edit's object name to the settings field it feeds, with the timers indexed by
    // word.
    const std::map<QString, std::function<int()>> field = {
        {"ServerPortEdit", [&] { return int(s.serverPort); }},     {"UTCEdit", [&] { return int(s.utcOffset); }},
        {"RepeatTimeoutEdit", [&] { return int(s.timers[0]); }},   {"ExchangeTimeoutEdit", [&] { return int(s.timers[1]); }},
        {"ServerTimeoutEdit", [&] { return int(s.timers[2]); }},   {"SmsEdit", [&] { return int(s.timers[3]); }},
        {"SyncTimeEdit", [&] { return int(s.timers[4]); }},        {"AboveTimeEdit", [&] { return int(s.timers[5]); }},
        {"BelowTimeEdit", [&] { return int(s.timers[6]); }},       {"MaxClientsEdit", [&] { return int(s.timers[7]); }},
        {"NTPPortEdit", [&] { return int(s.ntpPort); }},
    };
    QLineEdit* e = control(edit.toUtf8().constData());
    // Setting 7 first means every row goes through a real change of text, even when the typed text
    // equals the initial one.
    e->setText("7");  // a change whatever the initial text
    e->setText(typed);
    QCOMPARE(e->text(), shown);
    QCOMPARE(field.at(edit)(), stored);
  }

  void portEditsTakeDigitsOnly() {
    for (const char* name : {"ServerPortEdit", "NTPPortEdit"}) {
      QLineEdit* e = control(name);
      e->clear();
      // Letters and signs are dropped as they are typed, so both edits and both settings fields
      // end at 123.
      QTest::keyClicks(e, "1a2-+3");
      QCOMPARE(e->text(), QString("123"));
    }
    QCOMPARE(int(page->Settings().ntpPort), 123);
    QCOMPARE(int(page->Settings().serverPort), 123);
  }

  void serverBoxFollowsThePort() {
    auto* box = control<QCheckBox>("cbServer");
    QLineEdit* port = control("ServerPortEdit");
    // Any non-zero port, even one wrapped to 4464, checks the box; 0 clears it.
    port->setText("70000");
    QVERIFY(box->isChecked());
    port->setText("0");
    QVERIFY(!box->isChecked());
    // Checking the box with port 0 fills in 10001; unchecking writes 0 whatever port was set.
    box->click();
    QCOMPARE(port->text(), QString("10001"));
    QCOMPARE(int(page->Settings().serverPort), 10001);
    port->setText("502");
    box->click();
    QCOMPARE(port->text(), QString("0"));
    QCOMPARE(int(page->Settings().serverPort), 0);
  }

  void smtpPortFollowsTheChosenSecurity() {
    auto* ssl = control<QComboBox>("cbSSL");
    auto* port = control<QComboBox>("SmtpPortEdit");
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice; emitting
    // it by hand makes this a chosen security rather than one just displayed.
    auto choose = [&](int index) {
      ssl->setCurrentIndex(index);
      emit ssl->activated(index);
    };
    // Index 2 brings port 587 and index 1 brings 465.
    choose(2);
    QCOMPARE(port->currentText(), QString("587"));
    // An empty or out-of-range port is refused and 587 stays; 2525 is accepted and stored.
    port->setEditText("");
    QCOMPARE(port->currentText(), QString("587"));
    port->setEditText("70000");
    QCOMPARE(port->currentText(), QString("587"));
    port->setEditText("2525");
    QCOMPARE(int(page->Settings().smtpPort), 2525);
    choose(1);
    QCOMPARE(port->currentText(), QString("465"));
    QCOMPARE(int(page->Settings().smtpPort), 465);
    QCOMPARE(int(page->Settings().smtpSecurity), 1);
    ssl->setCurrentIndex(0);  // shown by a read, not chosen: the port stays
    QCOMPARE(port->currentText(), QString("465"));
    QCOMPARE(int(page->Settings().smtpSecurity), 1);
  }

  void recipientEditorEntersOrCancels() {
    auto* list = control<QComboBox>("cbMailTo");
    // While the editor is open it takes the list's place and the grid is disabled.
    list->setCurrentIndex(1);
    control<QPushButton>("btnEditDst")->click();
    QVERIFY(control("MailToEdit")->isVisible());
    QVERIFY(!list->isVisible());
    QVERIFY(!grid()->isEnabled());
    control("MailToEdit")->setText(QString(90, 'a'));  // the editor takes 80
    QTest::keyClick(control("MailToEdit"), Qt::Key_Return);
    QVERIFY(!control("MailToEdit")->isVisible());
    QVERIFY(list->isVisible());
    // The 90 characters are cut to 80 in both the settings and the list.
    QCOMPARE(page->Settings().recipient(1), std::string(80, 'a'));
    QCOMPARE(list->itemText(1), QString(80, 'a'));

    // Escape discards the edit, keeps recipient 1 and leaves the same entry selected.
    editRecipient("something else", Qt::Key_Escape);
    QCOMPARE(page->Settings().recipient(1), std::string(80, 'a'));
    QVERIFY(list->isVisible());
    QCOMPARE(list->currentIndex(), 1);

    // The keypad Enter commits like Return, and editing entry 1 leaves recipient 0 untouched.
    editRecipient("+79001234567", Qt::Key_Enter);
    QCOMPARE(page->Settings().recipient(1), std::string("+79001234567"));
    QCOMPARE(page->Settings().recipient(0), std::string());
  }

  void gridShowsAndEditsTheSelectedProfile() {
    auto* list = control<QComboBox>("cbMailTo");
    auto* enable = control<QCheckBox>("cbEnableProfile");
    // Profile 2 starts disabled.
    list->setCurrentIndex(2);
    // Disabled: grey, marked cells with image 2, clicks change nothing.
    QVERIFY(!grid()->isEnabled());
    // Image codes seen here: 2 for a marked cell while disabled, 1 for a marked cell while
    // enabled, 0 for an unmarked cell and -1 for the title row.
    QCOMPARE(grid()->CheckImage(kRowType, kColumnEvent), 2);
    QCOMPARE(grid()->CheckImage(kRowVoltage, kColumnHour), 0);
    clickCell(kRowVoltage, kColumnHour);
    QCOMPARE(page->Settings().profiles[2].words[3], 0u);

    // Enabling sets only the enable bit in word 0.
    enable->click();
    QVERIFY(grid()->isEnabled());
    QCOMPARE(page->Settings().profiles[2].words[0], kBitProfileEnabled);
    QCOMPARE(grid()->CheckImage(kRowType, kColumnEvent), 1);
    clickCell(kRowVoltage, kColumnHour);
    const ProfileRecord& r = page->Settings().profiles[2];
    QCOMPARE(r.words, (std::array<std::uint32_t, 8>{kBitProfileEnabled, 0, 0, 1, 0, 0, 0, 0}));
    QCOMPARE(grid()->CheckImage(kRowVoltage, kColumnHour), 1);
    // A second click on the same cell clears bit 2 again, and clicking the always-sent type row
    // changes nothing.
    clickCell(kRowTariffC, kColumnEvent);
    QCOMPARE(r.words[0], kBitProfileEnabled | (1u << 2));
    clickCell(kRowTariffC, kColumnEvent);
    clickCell(kRowType, kColumnEvent);
    QCOMPARE(r.words[0], kBitProfileEnabled);
    for (int c = 1; c < 8; ++c) QCOMPARE(grid()->CheckImage(0, c), -1);  // "   Конфигурация"

    // Profile 0 shows its own record, disabled and with the voltage cell unmarked.
    list->setCurrentIndex(0);  // another profile: its own, disabled, record
    QVERIFY(!enable->isChecked());
    QVERIFY(!grid()->isEnabled());
    QCOMPARE(grid()->CheckImage(kRowVoltage, kColumnHour), 0);
  }

  void clearingProfile0KeepsTheModuleWideSwitches() {
    // The router and NTP switches live in word 0 of profile 0, next to its enable and grid bits.
    control<QCheckBox>("cbEnableRouter")->click();
    control<QCheckBox>("cbEnableNTP")->click();
    editRecipient("mail@example.org", Qt::Key_Return);
    control<QCheckBox>("cbEnableProfile")->click();
    clickCell(kRowVoltage, kColumnHour);
    // Deleting recipient 0 clears its text, enable bit and grid bits but keeps kBitRouting and
    // kBitNtp, so word 0 ends as just those two bits and word 3 returns to 0.
    control<QPushButton>("btnDelDst")->click();
    const GsmSettings& s = page->Settings();
    QCOMPARE(s.recipient(0), std::string());
    QCOMPARE(s.profiles[0].words, (std::array<std::uint32_t, 8>{kBitRouting | kBitNtp, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(control<QComboBox>("cbMailTo")->itemText(0), QString());
    QVERIFY(control<QCheckBox>("cbEnableRouter")->isChecked());
    QVERIFY(!control<QCheckBox>("cbEnableProfile")->isChecked());
    QVERIFY(!grid()->isEnabled());
  }

  void testAndSyncButtonsRunTheSpecialCommand() {
    control<QComboBox>("cbMailTo")->setCurrentIndex(3);  // empty recipient: still its profile
    // Test sets pending command 1 and Sync sets 2, and each runs "Special" through the context's
    // runner.
    control<QPushButton>("TestBtn")->click();
    QCOMPARE(page->PendingCommand(), 1);
    control<QPushButton>("SyncBtn")->click();
    QCOMPARE(page->PendingCommand(), 2);
    QCOMPARE(commands, (std::vector<std::string>{"Special", "Special"}));
  }

  void collapsingLeavesTheButtonLine() {
    page->resize(1400, 800);  // wide enough for the boxes side by side: the design height
    // Lets the resize's layout finish before heights are read.
    QTest::qWait(10);
    auto* button = page->findChild<QToolButton*>("HideShowBtn");
    QWidget* top = page->findChild<QWidget*>("TopPanel");
    // 371 pixels expanded and 29 collapsed, where only the button line is left and the button's
    // font turns bold.
    QCOMPARE(top->height(), 371);
    QVERIFY(!button->font().bold());
    button->click();
    QCOMPARE(top->height(), 29);
    QVERIFY(button->font().bold());
    QVERIFY(!control("ApnEdit")->isVisible());
    button->click();
    QCOMPARE(top->height(), 371);
    QVERIFY(control("ApnEdit")->isVisible());
  }

  void resizingSpreadsTheGridAndTheRecipientList() {
    page->resize(1200, 800);
    QTest::qWait(10);
    QWidget* mainPanel = page->findChild<QWidget*>("MainPanel");
    // At 1200 wide the recipient list is 30 pixels narrower than the main panel.
    QCOMPARE(control<QComboBox>("cbMailTo")->width(), mainPanel->width() - 30);
    QVERIFY(page->findChild<QWidget*>("TopPanel")->width() <= mainPanel->width());  // nothing pushes the page wider
  }

  // The page in the main window at its smallest, 800 x 600, and larger: no box is cut at
  // the right, nothing needs a horizontal scroll bar, and the grid fills its width
  // without eliding a column title, expanded and collapsed.
  void thePageFitsTheMainWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("expanded");
    QTest::newRow("800x600 expanded") << QSize(800, 600) << true;
    QTest::newRow("800x600 collapsed") << QSize(800, 600) << false;
    QTest::newRow("1366x768 expanded") << QSize(1366, 768) << true;
    QTest::newRow("1366x768 collapsed") << QSize(1366, 768) << false;
  }
  void thePageFitsTheMainWindow() {
    QFETCH(QSize, size);
    QFETCH(bool, expanded);
    // The page under test is the one the main window builds, so the fixture page is dropped.
    page.reset();
    TDevice d;
    TMainForm w(d, 0);
    w.resize(size);
    w.show();
    auto* p = w.findChild<TFrameSetGSM*>();
    auto* button = p->findChild<QToolButton*>("HideShowBtn");
    // Checked means expanded here, so at most one click reaches the wanted state.
    if (button->isChecked() != expanded) button->click();
    QTest::qWait(50);
    auto* scroll = p->findChild<QScrollArea*>("ScrollBox");
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    const int viewportWidth = scroll->viewport()->width();
    for (QGroupBox* box : p->findChildren<QGroupBox*>()) {
      // Boxes hidden in the collapsed state take no room and are skipped.
      if (!box->isVisibleTo(p)) continue;
      // Each box's rectangle, mapped into viewport coordinates, must start at or after 0 and end
      // before the viewport's width.
      const QRect r(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
      QVERIFY2(r.left() >= 0 && r.right() < viewportWidth, qPrintable(box->title() + " cut at the right"));
    }
    TSelectionGrid* g = p->findChild<TSelectionGrid*>("sgParam");
    const QFontMetrics titles(g->horizontalHeader()->font());
    // A title needs its text advance plus the header margin on both sides, hence 2 * margin.
    const int margins = 2 * g->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, g->horizontalHeader());
    int total = 0;
    for (int c = 0; c < g->columnCount(); ++c) {
      const QString title = g->horizontalHeaderItem(c)->text();
      QVERIFY2(g->columnWidth(c) >= titles.horizontalAdvance(title) + margins, qPrintable(title + " elided"));
      total += g->columnWidth(c);
    }
    QVERIFY(!g->horizontalScrollBar()->isVisible());
    QVERIFY2(g->viewport()->width() - total < 8, "the grid leaves space unused");  // rounding only
  }

  // Read fills the page from the virtual meter; edits, the grid and the recipient list
  // then go out with Write, and the module holds exactly those bytes.
  void readAndWriteAgainstTheVirtualMeter() {
    // The description in connection.cfg uses port 5, the simulator's --com.
    page.reset();
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--version", "3.71"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    TDevice d;
    std::vector<Bytes> writes;  // parameter 69 writes as sent: sub-index, then data
    d.Connection->SetObserver([&](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      // n > 4 keeps bytes 1 and 2 readable and the copied range non-empty or empty, never
      // reversed; the first three bytes and the last two are dropped.
      if (dir == FrameDirection::Sent && n > 4 && b[1] == 0x10 && b[2] == kModuleParam) writes.emplace_back(b + 3, b + n - 2);
    });
    TMainForm w(d, 0);
    auto* p = w.findChild<TFrameSetGSM*>();
    int testWindows = 0;
    // Opening the test window is replaced by a counter, so the tests count openings and no window
    // opens.
    p->openTestWindow = [&] { ++testWindows; };

    // Read returns 0 and shows no message; the page then holds the simulator's APN and serial, and
    // no test window has been opened.
    QCOMPARE(w.RunAction("Read"), std::optional<int>(0));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(control(p, "ApnEdit")->text(), QString("internet"));
    QCOMPARE(p->Settings().serialNumber, std::string("1020304050"));
    QVERIFY(control<QCheckBox>(p, "cbSMS")->isChecked());  // the module's descriptor offers SMS
    QCOMPARE(testWindows, 0);

    control(p, "ApnEdit")->setText("my.apn");
    control(p, "ApnPasswordEdit")->setText("apn-secret");
    control(p, "SmtpServerEdit")->setText("smtp.example.org");
    control<QComboBox>(p, "SmtpPortEdit")->setEditText("2525");
    control(p, "SmtpPasswordEdit")->setText("smtp-pass");
    control(p, "ServerPortEdit")->setText("4001");
    const char* timers[8][2] = {{"RepeatTimeoutEdit", "120"}, {"ExchangeTimeoutEdit", "30"}, {"ServerTimeoutEdit", "900"},
                                {"SmsEdit", "45"},            {"SyncTimeEdit", "12"},        {"AboveTimeEdit", "2"},
                                {"BelowTimeEdit", "30"},      {"MaxClientsEdit", "3"}};
    for (const auto& [name, value] : timers) control(p, name)->setText(value);
    control(p, "UTCEdit")->setText("-5");
    control<QPushButton>(p, "btnDelDst")->click();  // profile 0 from scratch
    // setChecked sets each switch to the wanted state whatever it was before.
    for (const auto& [name, on] : {std::pair{"cbEnableModem", true}, {"cbEnableInputSMS", false},
                                   {"cbEnableRouter", true}, {"cbEnableNTP", false}})
      control<QCheckBox>(p, name)->setChecked(on);
    control<QPushButton>(p, "btnEditDst")->click();
    control(p, "MailToEdit")->setText("+79001234567");
    QTest::keyClick(control(p, "MailToEdit"), Qt::Key_Return);
    // Profile 0 is enabled, then the voltage and tariff cells traced in the grid test are marked.
    control<QCheckBox>(p, "cbEnableProfile")->click();
    {
      auto* g = control<TSelectionGrid>(p, "sgParam");
      QVERIFY(g->ClickCell(kRowVoltage, kColumnHour));
      QVERIFY(g->ClickCell(kRowTariffC, kColumnEvent));
    }

    writes.clear();
    // The write's confirmation is found by its title and answered Yes.
    ui_.answerByTitle["Запись настроек"] = MessageAnswer::Yes;
    QCOMPARE(w.RunAction("Write"), std::optional<int>(0));
    QCOMPARE(shownBesidesChangeList(ui_), std::vector<std::string>{});
    // Both password edits are empty after a write.
    QCOMPARE(control(p, "ApnPasswordEdit")->text(), QString());
    QCOMPARE(control(p, "SmtpPasswordEdit")->text(), QString());
    // Passwords cross the line scrambled; the module keeps them as typed.
    auto sent = [&](std::uint8_t sub) {
      for (const auto& b : writes)
        if (b[0] == sub) return Bytes(b.begin() + 1, b.end());
      return Bytes{};
    };
    // Copies at most one block of the sent bytes into a zeroed block and scrambles it again with
    // the serial and the field's constant. The comparison with the plain text relies on the
    // scramble undoing itself for the same serial and constant.
    auto descrambled = [&](std::uint8_t sub, std::uint8_t constant) {
      std::array<std::uint8_t, gsm_password::kBlockSize> block{};
      const Bytes b = sent(sub);
      std::copy_n(b.begin(), std::min(b.size(), block.size()), block.begin());
      const auto plain = gsm_password::Scramble(block, "1020304050", constant);
      return Bytes(plain.begin(), plain.end());
    };
    QCOMPARE(descrambled(kBlockApnPassword, gsm_password::kApnPassword), text("apn-secret", 81));
    QCOMPARE(descrambled(kBlockSmtpPassword, gsm_password::kSmtpPassword), text("smtp-pass", 81));

    // A second write leaves the module's passwords alone.
    writes.clear();
    QCOMPARE(w.RunAction("Write"), std::optional<int>(0));
    QVERIFY(!writes.empty());
    // With the password edits emptied by the first write, the second write sends other blocks but
    // no password block.
    QVERIFY(sent(kBlockApnPassword).empty());
    QVERIFY(sent(kBlockSmtpPassword).empty());

    // The window's link is closed after each operation; read the module back.
    TDevice reader;
    reader.Connect("RS232[1](5)");
    // Reads one block by sub-index and returns the answer's data bytes.
    auto block = [&](std::uint8_t sub) {
      reader.ReadParam(kModuleParam, sub);
      return Bytes(reader.AnswerData, reader.AnswerData + reader.DataLength());
    };
    ProfileRecord profile0;
    profile0.words[0] = kBitProfileEnabled | kBitModemCalls | kBitRouting | kBitFirstDirection | (1u << 2);
    profile0.words[3] = 1;
    // Profile 0 word 0 carries enable, modem calls, routing, first direction and bit 2 from the
    // tariff cell, and word 3 carries bit 0 from the voltage cell. The UTC offset -5 is 256 - 5 =
    // 251 = 0xFB. Security stays 0 because it was never chosen here.
    const std::vector<std::pair<std::uint8_t, Bytes>> expected = {
        {kBlockApn, text("my.apn", 81)},
        {kBlockSmtpServer, EncodePortHost(2525, *MakeTextField("smtp.example.org"))},
        {kBlockServerPort, EncodeU16(4001)},
        {kBlockTimers, EncodeTimers({120, 30, 900, 45, 12, 2, 30, 3})},
        {kBlockUtcOffset, Bytes{0xFB}},
        {kBlockSmtpSecurity, Bytes{0}},
        {RecipientBlock(0), text("+79001234567", 82)},
        {ProfileBlock(0), EncodeProfile(profile0)},
    };
    // Compared byte for byte; the message names the sub-index that differs.
    for (const auto& [sub, bytes] : expected) {
      const Bytes got = block(sub);
      QVERIFY2(got == bytes, qPrintable(QString("block %1").arg(sub)));
    }
    reader.Disconnect();

    // A second read shows what was written; the passwords stay empty.
    control(p, "ApnEdit")->setText("changed on screen");
    // The read overwrites the value changed on screen with the module's.
    QCOMPARE(w.RunAction("Read"), std::optional<int>(0));
    QCOMPARE(control(p, "ApnEdit")->text(), QString("my.apn"));
    QCOMPARE(control(p, "ServerPortEdit")->text(), QString("4001"));
  }

  void specialSendsThePendingCommandAndOpensTheTestWindow() {
    page.reset();
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--version", "3.71"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    TDevice d;
    std::vector<Bytes> writes;
    d.Connection->SetObserver([&](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir == FrameDirection::Sent && n > 4 && b[1] == 0x10 && b[2] == kModuleParam) writes.emplace_back(b + 3, b + n - 2);
    });
    TMainForm w(d, 0);
    auto* p = w.findChild<TFrameSetGSM*>();
    int testWindows = 0;
    p->openTestWindow = [&] { ++testWindows; };

    // Even with no command set, the test window opens once, and nothing is written.
    QCOMPARE(w.RunAction("Special"), std::optional<int>(0));  // nothing pending yet
    QCOMPARE(testWindows, 1);
    QVERIFY(writes.empty());

    control<QComboBox>(p, "cbMailTo")->setCurrentIndex(2);  // an empty recipient
    control<QPushButton>(p, "TestBtn")->click();
    QCOMPARE(testWindows, 2);
    // Test writes exactly one block, the operation-state sub-index followed by 2, and opens the
    // test window again.
    QCOMPARE(writes, (std::vector<Bytes>{{kBlockOperationState, 2}}));
    control<QPushButton>(p, "SyncBtn")->click();
    QCOMPARE(testWindows, 3);
    // Sync's block is the sync-state sub-index followed by 0xCC, and no message is shown
    // throughout.
    QCOMPARE(writes.back(), (Bytes{kBlockSyncState, 0xCC}));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
  }
};

QTEST_MAIN(tst_FrameSetGSM)
#include "tst_FrameSetGSM.moc"
