// The meter search dialog: its controls and settings, a search of five virtual meters on
// one pty opened from the connection settings dialog, a search that cannot open its
// port, and the saved list.
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "ConfigDlg.h"
#include "ConnectionSettings.h"
#include "FindCC.h"
#include "IniFile.h"
#include "ModalHelper.h"
#include "Process.h"
#include "QtUi.h"
#include "TempDir.h"
#include "WaitForm.h"
#include "com/Com.h"

// Each slot runs in the order declared and all of them share one simulator and one temporary
// program folder. Settings saved by one test can reach the next, so tests that need the dialog's
// defaults first delete zpr417.cfg.
class tst_FindCC : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void controlsCaptionsHintsAndRanges();
  void settingsComeFromAndGoBackToTheSettingsFile();
  void searchFromTheConnectionSettingsDialogFillsItsList();
  void searchThatCannotOpenItsPortLeavesListAndFileAlone();
  void savedListGoesToTheListFolder();

 private:
  // Members are built in declaration order, so folder_ can take home_.path() in its initializer;
  // declaring it above home_ would hand it the path of an unbuilt TempDir.
  TempDir home_;
  ScopedProgramFolder folder_{home_.path()};
  QtUi ui_;
  // Started in initTestCase and stopped in cleanupTestCase before the UI is detached.
  std::unique_ptr<BackgroundProcess> sim_;
};

namespace {

// Each entry is the first eight characters of a serial given to the simulator, in ascending order
// rather than the order the simulator gets them (5A000017 comes before 30000001 there). Both the
// combo box and sn_save.cfg must match this list exactly.
const QStringList kWalkOrder{"10203040", "10203055", "30000001", "5A000017", "77700042"};
// Its port 5 matches the simulator's --com 5, and its eight question marks come back as the serial
// combo box's current text after a search.
constexpr const char* kDescription = "RS232[0,0,????????,0](5)";

// Aborts the whole run with qFatal when the named child is absent, so a renamed control stops the
// tests at once instead of being dereferenced as null.
template <typename W>
W* child(QObject& parent, const char* name) {
  W* w = parent.findChild<W*>(name);
  if (!w) qFatal("no %s", name);
  return w;
}

// Returns the caption itself when some label of the dialog has exactly that text, and an empty
// string otherwise, so comparing the result with the caption checks that such a label exists.
QString labelBefore(QWidget& dlg, const QString& text) {
  for (auto* l : dlg.findChildren<QLabel*>())
    if (l->text() == text) return l->text();
  return {};
}

// Screenshots for a person to look at, when the run asks for them (under Xvfb).
void shot(QWidget& window, const char* name) {
  const QByteArray dir = qgetenv("GSM_SEARCH_SHOTS");
  if (dir.isEmpty()) return;
  // Grabs the whole screen so a message box over the dialog appears in the picture; when that
  // gives no image, the window's own rendering is used.
  QPixmap screen = window.screen() ? window.screen()->grabWindow(0) : QPixmap();
  if (screen.isNull()) screen = window.grab();
  screen.save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Types the range and timeout the way a person does, so they go through the edits.
void setRange(TFindCC& dlg, const QString& low, const QString& high, int timeoutMs) {
  // Select-all then Delete empties each edit before typing, so the new text replaces the old
  // instead of being added to it.
  for (auto [name, text] : {std::pair{"eLoSN", low}, std::pair{"eHiSN", high}}) {
    auto* edit = child<QLineEdit>(dlg, name);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // The spin box's text cannot be typed into, so the value is lowered step by step in steps of
  // 100: 300 reaches 100 in two steps and 700 reaches 400 in three. A value already at or below
  // timeoutMs is left as it is.
  auto* timeout = child<QSpinBox>(dlg, "eTmOut");
  while (timeout->value() > timeoutMs) timeout->stepDown();
}

}  // namespace

void tst_FindCC::initTestCase() {
  setUi(&ui_);
  // The simulator serves five meters on one pty registered as COM5, the last one marked busy;
  // waiting for ports/COM5 keeps the first search from opening a port that does not exist yet.
  sim_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home_.path(), "--baud-timing", "9600",
                               "--serials", "1020304050,1020305550,5A00001750,3000000150,7770004250=busy"},
      home_.file("sim.out"));
  QVERIFY(waitForPath(home_.file("ports/COM5")));
}

void tst_FindCC::cleanupTestCase() {
  sim_.reset();
  setUi(nullptr);
}

void tst_FindCC::controlsCaptionsHintsAndRanges() {
  // Without the settings file the dialog starts from the defaults checked below.
  std::filesystem::remove(home_.file("zpr417.cfg"));
  TFindCC dlg(nullptr, nullptr);
  QCOMPARE(dlg.windowTitle(), QString("Поиск счетчиков"));
  for (const char* caption : {"Начальный S/N: ", "Конечный S/N: ", "Количество счетчиков:", "Таймаут для поиска:"})
    QCOMPARE(labelBefore(dlg, caption), QString(caption));
  QCOMPARE(child<QLineEdit>(dlg, "eLoSN")->text(), QString("00000000"));
  QCOMPARE(child<QLineEdit>(dlg, "eHiSN")->text(), QString("99999999"));
  QVERIFY(child<QLineEdit>(dlg, "eLoSN")->toolTip().startsWith("Данное поле должно содержать минимальные"));
  QVERIFY(child<QLineEdit>(dlg, "eHiSN")->toolTip().startsWith("Данное поле должно содержать максимальные"));
  auto* count = child<QSpinBox>(dlg, "eCntNode");
  QCOMPARE(count->minimum(), 0);
  QCOMPARE(count->maximum(), 10000);
  QCOMPARE(count->value(), 0);
  QVERIFY(count->toolTip().startsWith("Если указать значение больше нуля"));
  auto* timeout = child<QSpinBox>(dlg, "eTmOut");
  QCOMPARE(timeout->maximum(), 5000);
  QCOMPARE(timeout->singleStep(), 100);
  QCOMPARE(timeout->value(), 300);
  QCOMPARE(timeout->toolTip(), QString("Максимальное время ожидания ответа"));
  // The read-only inner edit is why setRange steps the timeout instead of typing it.
  QVERIFY(timeout->findChild<QLineEdit*>()->isReadOnly());
  QCOMPARE(child<QGroupBox>(dlg, "gbFound")->title(), QString("Найденные счетчики"));
  QCOMPARE(child<QPushButton>(dlg, "SaveBtn")->text(), QString("Сохранить"));
  QCOMPARE(child<QPushButton>(dlg, "ExitBtn")->text(), QString("Выход"));
  QCOMPARE(child<QPushButton>(dlg, "FindBtn")->text(), QString("Найти"));
}

void tst_FindCC::settingsComeFromAndGoBackToTheSettingsFile() {
  // CRLF lines as the program writes them; HiSN is the text "1C" and must be shown verbatim.
  home_.write("zpr417.cfg", "[config]\r\nFindCC_LoSN=1\r\nFindCC_HiSN=1C\r\nFindCC_CntNode=2\r\nFindCC_TmOut=700\r\n");
  TFindCC dlg(nullptr, nullptr);
  QCOMPARE(child<QLineEdit>(dlg, "eHiSN")->text(), QString("1C"));
  QCOMPARE(child<QSpinBox>(dlg, "eCntNode")->value(), 2);
  QCOMPARE(child<QSpinBox>(dlg, "eTmOut")->value(), 700);
  dlg.show();
  // Range 2..3, timeout from 700 down to 400, count from 2 up to 3; leaving with Exit must write
  // all four values back to the file.
  setRange(dlg, "2", "3", 400);
  child<QSpinBox>(dlg, "eCntNode")->stepUp();
  QTest::mouseClick(child<QPushButton>(dlg, "ExitBtn"), Qt::LeftButton);
  const TIniFile ini(home_.file("zpr417.cfg"));
  QCOMPARE(QString::fromStdString(ini.readString("config", "FindCC_LoSN", "")), QString("2"));
  QCOMPARE(QString::fromStdString(ini.readString("config", "FindCC_HiSN", "")), QString("3"));
  QCOMPARE(ini.readInteger("config", "FindCC_CntNode", -1), 3LL);
  QCOMPARE(ini.readInteger("config", "FindCC_TmOut", -1), 400LL);
}

void tst_FindCC::searchFromTheConnectionSettingsDialogFillsItsList() {
  // sn_save.cfg starts with one unrelated serial; the final check expects only the five found, so
  // the file is replaced rather than appended to.
  std::filesystem::remove(home_.file("zpr417.cfg"));
  home_.write("sn_save.cfg", "11111111\r\n");
  TFindCC findCC(nullptr, nullptr);
  // Install is called on this dialog before the connection settings dialog is built, and btnFind
  // is then expected to be enabled.
  findCC.Install();
  TConfigDlg config(SettingsFromDescription(kDescription), nullptr);
  config.show();
  auto* findButton = child<QPushButton>(config, "btnFind");
  QVERIFY(findButton->isEnabled());

  QString told, frameCaption, probesText, highShown;
  bool waitBelow = false, listGrewDuringSearch = false, progressFull = false;
  // The callback receives the search dialog opened by the click on btnFind below. It stores what
  // it sees in these locals and closes the dialog with Exit, and the checks after that click read
  // them.
  whenModal<TFindCC>([&](TFindCC* dlg) {
    setRange(*dlg, "0", "9b", 100);
    // Fires 2.5 seconds into the walk, while probing is still going on.
    QTimer::singleShot(2500, dlg, [&, dlg] {
      // Mid-walk: the wait window sits under the dialog, the list already shows meters.
      if (TWaitForm* wait = ui_.waitForm()) waitBelow = wait->y() > dlg->frameGeometry().top() + dlg->height() / 2;
      listGrewDuringSearch = child<QListWidget>(*dlg, "lbFound")->count() > 0;
      shot(*dlg, "search-running");
    });
    whenModal<QMessageBox>(
        [&, dlg](QMessageBox* box) {
          // The box that ends the search; its text and the high serial shown at that moment are
          // read before it is accepted.
          told = box->text();
          // Read while the box is up, to see what the dialog made of the typed "9b".
          highShown = child<QLineEdit>(*dlg, "eHiSN")->text();
          // Let the box appear on the screen before the picture is taken.
          QTimer::singleShot(qEnvironmentVariableIsSet("GSM_SEARCH_SHOTS") ? 500 : 0, box, [dlg, box] {
            shot(*dlg, "search-finished-message");
            box->accept();
          });
        },
        30000);  // the search may take long on a loaded machine: never leave its box unanswered
    // The results are read straight after this click, so the search and its closing box are over
    // by the time it returns.
    QTest::mouseClick(child<QPushButton>(*dlg, "FindBtn"), Qt::LeftButton);
    if (qEnvironmentVariableIsSet("GSM_SEARCH_SHOTS")) QTest::qWait(300);  // the box's place repainted
    shot(*dlg, "search-finished");
    frameCaption = child<QGroupBox>(*dlg, "gbFound")->title();
    auto* progress = child<QProgressBar>(*dlg, "ProgressBar");
    // The bar must stand at its maximum once the walk is done.
    progressFull = progress->value() == progress->maximum();
    probesText = child<QLabel>(*dlg, "lProbes")->text();
    // Exit closes the search dialog so the outer click on btnFind can return.
    QTest::mouseClick(child<QPushButton>(*dlg, "ExitBtn"), Qt::LeftButton);
  });
  QTest::mouseClick(findButton, Qt::LeftButton);

  // The frame's title carries the count found, five here, including the meter the simulator marks
  // busy.
  QCOMPARE(frameCaption, QString("Найденные счетчики - 5"));
  QVERIFY(progressFull);
  QVERIFY2(probesText.startsWith("Запросов: ") && !probesText.contains("осталось"), qPrintable(probesText));

  QCOMPARE(told, QString("Поиск завершен"));
  QCOMPARE(highShown, QString("9B"));  // typed "9b"
  QVERIFY(waitBelow);
  QVERIFY(listGrewDuringSearch);
  // The found serials replace the connection dialog's list in walk order.
  auto* serials = child<QComboBox>(config, "cbSerial");
  QStringList items;
  for (int i = 0; i < serials->count(); ++i) items << serials->itemText(i);
  QCOMPARE(items, kWalkOrder);
  QCOMPARE(serials->currentText(), QString("????????"));  // the mask typed stays
  QCOMPARE(QString::fromStdString(home_.read("sn_save.cfg")), kWalkOrder.join("\r\n") + "\r\n");
  // No wait window is left once the search dialog has closed.
  QVERIFY(!ui_.waitExists());
}

void tst_FindCC::searchThatCannotOpenItsPortLeavesListAndFileAlone() {
  // Same starting list as before; here it must survive a failed search unchanged.
  home_.write("sn_save.cfg", "11111111\r\n");
  TFindCC findCC(nullptr, nullptr);
  findCC.Install();
  TConfigDlg config(SettingsFromDescription(kDescription), nullptr);
  // Holding port 5 open here makes the search's own open of COM5 fail.
  TRS232 holder(std::string("5"));  // another program has the port
  holder.Open();
  QString told;
  whenModal<TFindCC>([&](TFindCC* dlg) {
    // Only the error box's text is kept; the dialog is then closed with Exit.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      told = box->text();
      box->accept();
    });
    QTest::mouseClick(child<QPushButton>(*dlg, "FindBtn"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(*dlg, "ExitBtn"), Qt::LeftButton);
  });
  QTest::mouseClick(child<QPushButton>(config, "btnFind"), Qt::LeftButton);
  // Released only after the search dialog has closed.
  holder.Close();
  QVERIFY2(told.startsWith("COM-порт занят. Перед поиском счетчиков закройте соединение.\nОшибка открытия порта:COM5"),
           qPrintable(told));
  auto* serials = child<QComboBox>(config, "cbSerial");
  // The failed search leaves both the combo box and sn_save.cfg as they were.
  QCOMPARE(serials->count(), 1);
  QCOMPARE(serials->itemText(0), QString("11111111"));
  QCOMPARE(QString::fromStdString(home_.read("sn_save.cfg")), QString("11111111\r\n"));

  // Opened and left without a search: nothing changes either.
  whenModal<TFindCC>([](TFindCC* dlg) { QTest::mouseClick(child<QPushButton>(*dlg, "ExitBtn"), Qt::LeftButton); });
  QTest::mouseClick(child<QPushButton>(config, "btnFind"), Qt::LeftButton);
  QCOMPARE(serials->count(), 1);
}

void tst_FindCC::savedListGoesToTheListFolder() {
  // Back to defaults, so only setRange decides the range.
  std::filesystem::remove(home_.file("zpr417.cfg"));
  TFindCC dlg(nullptr, nullptr);
  // The port comes straight from the description, with no connection settings dialog.
  dlg.SetDescription(kDescription);
  dlg.show();
  setRange(dlg, "3", "3", 100);  // one top mask: 3???????
  whenModal<QMessageBox>([](QMessageBox* box) { box->accept(); });
  QTest::mouseClick(child<QPushButton>(dlg, "FindBtn"), Qt::LeftButton);
  // Of the simulator's serials only 30000001 starts with 3.
  QCOMPARE(dlg.Found(), std::vector<std::string>{"30000001"});
  QString startedIn;
  // The file dialog is handled within 1000 and accepted through the meta-object. The name "shop"
  // is expected to be saved as shop.snlst, one serial per CRLF line.
  whenModal<QFileDialog>([&](QFileDialog* files) {
    startedIn = files->directory().absolutePath();
    files->selectFile("shop");
    QMetaObject::invokeMethod(files, "accept");
  }, 1000);
  QTest::mouseClick(child<QPushButton>(dlg, "SaveBtn"), Qt::LeftButton);
  // The save dialog opens in LIST_SN under the program folder.
  QCOMPARE(startedIn, QString::fromStdString(home_.file("LIST_SN")));
  QCOMPARE(QString::fromStdString(home_.read("LIST_SN/shop.snlst")), QString("30000001\r\n"));
}

QTEST_MAIN(tst_FindCC)
#include "tst_FindCC.moc"
