// The GSM page's settings file and the change list before a write, as an engineer uses
// them against meter-sim over ptys: back up one module, bring the backup into a fresh
// page and onto another meter; read, edit, write and answer the question.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <map>

#include "Cp1251.h"
#include "Device.h"
#include "FrameSetGSM.h"
#include "GsmSettings.h"
#include "MainForm.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "Ui.h"

using namespace gsm;

namespace {

// Renders bytes as uppercase hex, high nibble first, two digits per byte and no separators; for
// example {0xFB, 0x0A} becomes "FB0A", the form each block line carries after its cell name.
std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Builds a text block of exactly size bytes from a UTF-8 string through MakeTextField and
// EncodeText.
Bytes text(const char* utf8, std::size_t size) { return EncodeText(*MakeTextField(utf8), size); }

// Word 0 carries the caller's flag bits; words 1 to 7 are seed * w + 0x00010203, so each profile
// gets its own filler. For example, seed 0x11 gives word 1 = 0x00010214 and word 2 = 0x00010225.
Bytes profile(std::uint32_t word0, std::uint32_t seed) {
  ProfileRecord r;
  r.words[0] = word0;
  for (std::size_t w = 1; w < 8; ++w) r.words[w] = seed * static_cast<std::uint32_t>(w) + 0x00010203u;
  return EncodeProfile(r);
}

// A module configured nothing like a fresh page: every block the page exchanges differs
// from its default, and nothing in it is changed by a write's clamps.
std::string unusualModule() {
  // Recipient 2 is an empty text, so an empty field must survive the round trip as well as filled
  // ones, and the Cyrillic texts pass through the code-page conversion the backup file uses.
  const std::pair<int, Bytes> blocks[] = {
      {kBlockApn, text("m2m.beeline.ru", 81)},
      {kBlockApnUser, text("beeline", 81)},
      {kBlockSmtpServer, EncodePortHost(2525, *MakeTextField("smtp.example.org"))},
      {kBlockSmtpUser, text("smtp-user", 81)},
      {kBlockSenderName, text("Счетчик №5", 81)},
      {kBlockSenderAddress, text("meter5@example.org", 81)},
      {kBlockServerPort, EncodeU16(10001)},
      {kBlockTimers, EncodeTimers({120, 30, 900, 45, 12, 2, 40, 3})},
      {kBlockNtpServer, EncodePortHost(1123, *MakeTextField("ntp.example.org"))},
      {kBlockUtcOffset, {0xFB}},
      {kBlockSmtpSecurity, {2}},
      {kBlockRadioMode, {3}},
      {kBlockAuthMethod, {2}},
      {RecipientBlock(0), text("+79001234560", 82)},
      {RecipientBlock(1), text("ftp://meters.example.org", 82)},
      {RecipientBlock(2), text("", 82)},
      {RecipientBlock(3), text("учет@example.org", 82)},
      {ProfileBlock(0), profile(kBitProfileEnabled | kBitRouting | kBitNtp | kBitModemCalls | (1u << 25) | 0x0F, 0x11)},
      {ProfileBlock(1), profile((1u << 24) | (1u << 18), 0x2222)},
      {ProfileBlock(2), profile(kBitProfileEnabled | (1u << 27), 0x333333)},
      {ProfileBlock(3), profile(kBitProfileEnabled | (1u << 26) | (1u << 3), 0x44)},
  };
  std::string out;
  // One line per block, "* meter 69/<sub> <hex>", in the order of the array; this is the same
  // shape moduleCells parses back out of a dump.
  for (const auto& [sub, bytes] : blocks) out += "* meter 69/" + std::to_string(sub) + " " + hex(bytes) + "\n";
  return out;
}

// The module parameter cells of a meter-sim dump: "69/133" -> hex.
std::map<std::string, std::string> moduleCells(const std::string& dump) {
  std::map<std::string, std::string> cells;
  std::size_t start = 0;
  // A last line without a trailing newline ends at dump.size(); start then moves past the end and
  // the loop stops.
  while (start < dump.size()) {
    auto end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(start, end - start);
    start = end + 1;
    const auto meter = line.find(" meter 69/");
    // Only lines that mention " meter 69/" survive; empty lines and '#' lines are dropped even if
    // they contain it.
    if (line.empty() || line[0] == '#' || meter == std::string::npos) continue;
    // Adding 7 skips " meter ", so cell starts at "69/..."; the text before the first blank is the
    // key and the rest is the hex. A repeated key keeps the later line's value.
    const auto cell = line.substr(meter + 7);
    const auto blank = cell.find(' ');
    cells[cell.substr(0, blank)] = cell.substr(blank + 1);
  }
  return cells;
}

}  // namespace

// Each test runs in a fresh temporary home that is both the program folder and the working
// directory, with a RecordingUi installed. meter-sim processes expose their COM ports as ptys
// under that home.
class tst_GsmBackup : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  // Collects every message the code under test shows in shown, and answers questions with answer.
  RecordingUi ui_;
  // Working directory from before init, restored in cleanup before the temporary home is removed.
  QString oldCwd;

  // The dump file is written when the simulator exits, so it is read only after process->stop().
  struct Sim {
    std::unique_ptr<BackgroundProcess> process;
    std::string dump;
  };
  // Extra arguments are appended after the fixed ones. The call blocks until ports/COM<com>
  // appears under home; otherwise qFatal ends the whole run, since every later connection would
  // have no port.
  Sim startSim(int com, std::vector<std::string> extra = {}) {
    Sim sim;
    sim.dump = home->file("dump" + std::to_string(com) + ".txt");
    std::vector<std::string> argv{METER_SIM_PATH, "--pty",     "--com",          std::to_string(com),
                                  "--home",       home->path(), "--version",     "3.71",
                                  "--dump-on-exit", sim.dump};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.process = std::make_unique<BackgroundProcess>(argv, home->file("sim" + std::to_string(com) + ".out"));
    if (!waitForPath(home->file("ports/COM" + std::to_string(com)))) qFatal("meter-sim did not start");
    return sim;
  }

  struct Window {
    std::unique_ptr<TDevice> device;
    std::unique_ptr<TMainForm> form;
    TFrameSetGSM* page = nullptr;
    std::vector<Bytes> writes;  // parameter 69 writes as sent: sub-index, then data
  };
  std::unique_ptr<Window> openWindow() {
    auto w = std::make_unique<Window>();
    w->device = std::make_unique<TDevice>();
    // The raw pointer stays valid because the Window owns the device that owns the observer. The
    // check n > 4 makes sure bytes 1 and 2 exist and that b + 3 never passes b + n - 2.
    w->device->Connection->SetObserver([raw = w.get()](FrameDirection dir, const std::uint8_t* b, int n, std::int64_t) {
      if (dir == FrameDirection::Sent && n > 4 && b[1] == 0x10 && b[2] == kModuleParam)
        raw->writes.emplace_back(b + 3, b + n - 2);
    });
    w->form = std::make_unique<TMainForm>(*w->device, 0);
    w->page = w->form->findChild<TFrameSetGSM*>();
    // Replaced by a no-op, so whatever the page does through openTestWindow opens nothing during a
    // test.
    w->page->openTestWindow = [] {};
    return w;
  }
  // Overwrites job.qlm in home with these lines on every call and returns RunMacroFile's result.
  bool runMacro(Window& w, const std::string& lines) {
    home->write("job.qlm", lines);
    return w.form->RunMacroFile(home->file("job.qlm"));
  }

  // What every control of the page shows but the module's availability boxes (they come
  // from the meter's descriptor, not from the settings).
  static std::map<QString, QString> pageShows(TFrameSetGSM* page) {
    std::map<QString, QString> shown;
    for (auto* e : page->findChildren<QLineEdit*>())
      if (!e->objectName().isEmpty() && !qobject_cast<QComboBox*>(e->parent())) shown[e->objectName()] = e->text();
    for (auto* c : page->findChildren<QComboBox*>()) {
      QStringList items;
      for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
      shown[c->objectName()] = c->currentText() + " | " + items.join(";");
    }
    for (auto* b : page->findChildren<QCheckBox*>())
      if (!QStringList{"cbCSD", "cbSMS", "cbGPRS", "cbROUTER"}.contains(b->objectName()))
        shown[b->objectName()] = b->isChecked() ? "on" : "off";
    return shown;
  }

 private slots:
  // The TempDir comes first because the program folder and the working directory both point into
  // it. Resetting ui_ clears shown and answer from the previous test.
  void init() {
    home = std::make_unique<TempDir>();
    folder = std::make_unique<ScopedProgramFolder>(home->path());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(home->path()));
    ui_ = RecordingUi{};
    setUi(&ui_);
  }
  // Tears down in reverse order: detach the UI, leave the directory, then delete it.
  void cleanup() {
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void theFileMenuAndThePageMenuOfferBothCommands() {
    auto w = openWindow();
    QMenu* file = nullptr;
    for (QAction* a : w->form->menuBar()->actions())
      if (a->menu() && a->text() == "&Файл") file = a->menu();
    QVERIFY(file);
    for (const char* name : {"SaveGsm", "LoadGsm"}) {
      QAction* a = w->form->Action(name);
      QVERIFY2(a && a->isVisible() && a->isEnabled(), name);
      QVERIFY2(file->actions().contains(a), name);
    }
    QCOMPARE(w->form->Action("SaveGsm")->text(), QString("Сохранить настройки в файл..."));
    QCOMPARE(w->form->Action("LoadGsm")->text(), QString("Загрузить настройки из файла..."));
  }

  // Back up a module, load the backup into a fresh page, write it to another meter: the
  // fresh page shows every field as the first did, and the second module holds every
  // block byte for byte as the first.
  void aBackupBringsEveryFieldToAnotherMeter() {
    // Two connection entries, one for COM5 and one for COM6, so each macro's ForConnection can
    // pick either meter.
    home->write("connection.cfg", "A=RS232[1](5)\r\nB=RS232[1](6)\r\n");
    home->write("unusual.blocks", unusualModule());
    Sim first = startSim(5, {"--load-blocks", home->file("unusual.blocks")});
    Sim second = startSim(6);

    auto reader = openWindow();
    // SaveGsm(backup) has to produce backup.gsm, the name read just below; an empty shown list
    // means no message or error appeared.
    QVERIFY(runMacro(*reader, "ForConnection(RS232[1](5))\r\nRead\r\nSaveGsm(backup)\r\nNextConnection\r\n"));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    const std::string file = home->read("backup.gsm");
    // The file stores text in CP1251, so the search string is converted first. The serial is the
    // one meter-sim reports, the same one the write question names.
    QVERIFY(file.find(*utf8ToCp1251("sender_name=\"Счетчик №5\"")) != std::string::npos);
    QVERIFY(file.find("serial=\"1020304050\"") != std::string::npos);

    auto fresh = openWindow();
    // A fresh page must first differ from the reader, or the equality after loading would prove
    // nothing.
    QVERIFY(pageShows(fresh->page) != pageShows(reader->page));
    QVERIFY(runMacro(*fresh, "LoadGsm(backup.gsm)\r\n"));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    QCOMPARE(pageShows(fresh->page), pageShows(reader->page));
    // Profile words are compared directly as well, in addition to what the controls show.
    for (std::size_t p = 0; p < 4; ++p)
      QCOMPARE(fresh->page->Settings().profiles[p].words, reader->page->Settings().profiles[p].words);
    QVERIFY(fresh->writes.empty());  // loading sends nothing

    QVERIFY(runMacro(*fresh, "ForConnection(RS232[1](6))\r\nWrite\r\nNextConnection\r\n"));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    first.process->stop();
    second.process->stop();
    // Both simulators are stopped before reading, because the dumps are written on exit. More than
    // 20 cells rules out comparing two near-empty maps, since 21 blocks were loaded.
    const auto held = moduleCells(home->read("dump5.txt"));
    QVERIFY(held.size() > 20);
    QCOMPARE(moduleCells(home->read("dump6.txt")), held);
  }

  void aBadFileLeavesThePageAsItWas() {
    auto w = openWindow();
    w->page->findChild<QLineEdit*>("ApnEdit")->setText("typed.apn");
    // Sections [GSM] and [GPRS] with no settings-file marker; the snapshot is taken after typing,
    // so the check also covers the unsaved edit.
    home->write("other.mod", "[GSM]\r\nradio=0\r\n[GPRS]\r\napn=internet\r\n");
    const auto before = pageShows(w->page);
    QVERIFY(!runMacro(*w, "LoadGsm(other.mod)\r\n"));
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Файл other.mod не является файлом настроек GSM-модема (.gsm)"});
    QCOMPARE(pageShows(w->page), before);
  }

  // Read, edit one field, Write: the question names exactly that field. "No" sends
  // nothing; "Yes" writes, and the module holds the new value.
  void theWriteQuestionListsTheChangedField() {
    home->write("connection.cfg", "RS232[1](5)\r\n");
    Sim sim = startSim(5);
    auto w = openWindow();
    // Read over the single COM5 entry is expected to return 0.
    QCOMPARE(w->form->RunAction("Read"), std::optional<int>(0));
    w->page->findChild<QLineEdit*>("RepeatTimeoutEdit")->setText("600");

    // The question names the meter's serial and then only the changed field as old -> new, where
    // 300 is the value read from meter-sim.
    const std::string question =
        "Запись настроек: Запись изменит настройки GSM-модема счетчика 1020304050:\n\n"
        "Таймаут повтора по ошибке, c: 300 -> 600\n\nЗаписать настройки?";
    // Answer No first, and clear writes, so only frames sent by this click count.
    ui_.answer = MessageAnswer::No;
    w->writes.clear();
    w->form->Action("Write")->trigger();  // the engineer's click, not a macro's command
    QCOMPARE(ui_.shown, std::vector<std::string>{question});
    QVERIFY(w->writes.empty());
    // Nothing was written, and the status bar must not say otherwise.
    QVERIFY2(!w->form->StatusPanel(1)->text().startsWith("Запись завершена"),
             qPrintable(w->form->StatusPanel(1)->text()));

    // The second click asks the same question, since the page still holds the edit and the meter
    // still holds 300.
    ui_.shown.clear();
    ui_.answer = MessageAnswer::Yes;
    w->form->Action("Write")->trigger();
    QCOMPARE(ui_.shown, std::vector<std::string>{question});
    QVERIFY(!w->writes.empty());
    // A separate device reads the timers block back from the simulator, so the check rests on the
    // meter's state, not the window's.
    TDevice other;
    other.Connect("RS232[1](5)");
    other.ReadParam(kModuleParam, kBlockTimers);
    QCOMPARE(DecodeTimers(other.AnswerData, other.DataLength())[kTimerRetry], std::uint16_t(600));
    other.Disconnect();
  }
};

QTEST_MAIN(tst_GsmBackup)
#include "tst_GsmBackup.moc"
