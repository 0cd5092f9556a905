// "Обмен с прибором" on the offscreen platform against meter-sim: opened from the menu
// and its shortcut, frames of a GSM read appearing with their decoded lines, pause,
// clear, filter, copy, save (a folder that cannot be written: a message, nothing lost),
// and the shortcut and menu item pressed while the read runs.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

#include "Device.h"
#include "MainForm.h"
#include "Process.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "TextFile.h"
#include "TrafficMonitorForm.h"
#include "Ui.h"

namespace {

QStringList viewLines(const TTrafficMonitorForm* m) {
  const QString text = m->View->toPlainText();
  return text.isEmpty() ? QStringList{} : text.split('\n');
}

// The direction column of a line: after the milliseconds and the clock time.
QChar directionOf(const QString& line) { return line.at(21); }

}  // namespace

class tst_TrafficMonitor : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> home;
  std::unique_ptr<ScopedProgramFolder> folder;
  RecordingUi ui_;
  QString oldCwd;

  TTrafficMonitorForm* monitorOf(const TMainForm& w) { return w.findChild<TTrafficMonitorForm*>("TrafficMonitorForm"); }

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
    setUi(nullptr);
    QDir::setCurrent(oldCwd);
    folder.reset();
    home.reset();
  }

  void showsAGsmReadAndItsControlsWork() {
    BackgroundProcess sim({METER_SIM_PATH, "--pty", "--com", "5", "--home", home->path(), "--version", "3.71"},
                          home->file("sim.out"));
    QVERIFY(waitForPath(home->file("ports/COM5")));
    home->write("connection.cfg", "RS232[1](5)\r\n");
    ui_.pumpEvents = true;
    TDevice device;
    TMainForm w(device, 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!monitorOf(w));
    QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
    TTrafficMonitorForm* m = monitorOf(w);
    QVERIFY(m && m->isVisible());
    QCOMPARE(m->windowTitle(), QString("Обмен с прибором"));
    // The menu item is under "Настройки".
    QAction* item = w.findChild<QAction*>("TrafficMonitor");
    QVERIFY(item);
    bool inSettings = false;
    for (QAction* top : w.menuBar()->actions())
      if (top->text() == "&Настройки" && top->menu()->actions().contains(item)) inSettings = true;
    QVERIFY(inSettings);

    // While the read runs the person presses the shortcut and the menu item, and clicks
    // "Сохранить...": none of it starts anything or holds the exchange.
    int pokes = 0;
    bool saveEnabledMeanwhile = true;
    int asked = 0;
    m->AskSavePath = [&] { ++asked; return QString(); };
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, &w, [&] {
      if (!ui().waitExists()) return;
      ++pokes;
      QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
      item->trigger();
      QTest::qWait(120);  // the monitor's timer runs
      saveEnabledMeanwhile = saveEnabledMeanwhile && m->SaveBtn->isEnabled();
      m->SaveBtn->click();
    });
    poke.start(30);
    QCOMPARE(w.RunAction("Read"), std::optional<int>(0));
    poke.stop();
    QVERIFY(pokes > 0);
    QVERIFY(!saveEnabledMeanwhile);
    QCOMPARE(asked, 0);
    QCOMPARE(w.findChildren<TTrafficMonitorForm*>().size(), qsizetype(1));
    QCOMPARE(ui_.shown, std::vector<std::string>{});
    const auto stats = device.GetStatistics();
    QCOMPARE(stats.transactions, stats.successful);

    // Every frame of the read, sent and received, each with its decoded line.
    m->Flush();
    const QStringList lines = viewLines(m);
    QCOMPARE(lines.size(), qsizetype(2 * stats.transactions));
    for (const QString& l : lines) {
      QVERIFY2(l.mid(23).startsWith("N адр=1 ") && l.contains(" | 01 "), qPrintable(l));
      QVERIFY2(directionOf(l) == '>' || directionOf(l) == '<', qPrintable(l));
    }
    QVERIFY(lines.filter(QRegularExpression("> N адр=1 чтение пар=69 инд=130 данные=2 +\\| 01 03 45 82 00 00 .. ..$")).size() == 1);
    // The SMTP password block comes back masked after its status byte.
    const QStringList smtp = lines.filter(QRegularExpression("\\| 01 03 45 82 "));
    const int at = lines.indexOf(smtp.first());
    QVERIFY2(lines[at + 1].contains(QRegularExpression("< N адр=1 чтение пар=69 статус=0 \\(ОК\\) данные=81 +\\| 01 83 45 00 \\*\\* \\*\\* ")),
             qPrintable(lines[at + 1]));

    // A password request while the monitor is open: its body is "**".
    device.Connect("RS232[1](5)");
    device.TryPassword(0, "11112222");
    m->Flush();
    QVERIFY(viewLines(m).filter(" 01 1F 00 00 ** ** ** ** ** ** ** ** ").size() == 1);
    QVERIFY(!m->View->toPlainText().contains("31 31 31 31"));

    // Pause: the view stands still while the log goes on; the lines come after it.
    const qsizetype before = viewLines(m).size();
    m->PauseBtn->click();
    device.ReadParam(0, 0);
    QTest::qWait(250);
    QCOMPARE(viewLines(m).size(), before);
    m->PauseBtn->click();
    QCOMPARE(viewLines(m).size(), before + 2);
    device.Disconnect();

    // Filter by direction, and back.
    m->cbFilter->setCurrentIndex(1);
    for (const QString& l : viewLines(m)) QCOMPARE(directionOf(l), QChar('>'));
    QCOMPARE(viewLines(m).size(), (before + 2) / 2);
    m->cbFilter->setCurrentIndex(2);
    for (const QString& l : viewLines(m)) QCOMPARE(directionOf(l), QChar('<'));
    m->cbFilter->setCurrentIndex(0);
    QCOMPARE(viewLines(m).size(), before + 2);

    // Copy: the selected lines whole, or all.
    QTextCursor c = m->View->textCursor();
    c.setPosition(m->View->document()->findBlockByNumber(1).position() + 30);
    c.setPosition(m->View->document()->findBlockByNumber(2).position() + 3, QTextCursor::KeepAnchor);
    m->View->setTextCursor(c);
    m->CopyBtn->click();
    QCOMPARE(QApplication::clipboard()->text(), viewLines(m).mid(1, 2).join('\n') + '\n');
    m->View->moveCursor(QTextCursor::End);
    m->CopyBtn->click();
    QCOMPARE(QApplication::clipboard()->text(), m->View->toPlainText() + '\n');

    // Save into a folder nobody may write: the message, and the log stays whole.
    const std::string locked = ::geteuid() == 0 ? "/sys" : home->file("ro");
    if (::geteuid() != 0) {
      ::mkdir(locked.c_str(), 0555);
    }
    m->AskSavePath = [&] { return QString::fromStdString(locked + "/obmen.txt"); };
    m->SaveBtn->click();
    QCOMPARE(ui_.shown, std::vector<std::string>{"Ошибка: Не удается записать файл " + locked +
                                                 "/obmen.txt: нет прав на запись в папку"});
    QCOMPARE(viewLines(m).size(), before + 2);
    m->AskSavePath = [&] { return QString::fromStdString(home->file("obmen.txt")); };
    m->SaveBtn->click();
    std::vector<std::string> expected;
    for (const QString& l : viewLines(m)) expected.push_back(l.toStdString());
    QCOMPARE(readTextFileLines(home->file("obmen.txt")), expected);

    // Clear empties log and view; closing stops recording.
    m->ClearBtn->click();
    QVERIFY(m->View->toPlainText().isEmpty());
    QVERIFY(m->Log().Records().empty());
    m->close();
    device.Connect("RS232[1](5)");
    device.ReadParam(0, 0);
    device.Disconnect();
    QVERIFY(m->Log().Records().empty());
    item->trigger();  // the menu item opens it again, the same window
    QCOMPARE(monitorOf(w), m);
    QVERIFY(m->isVisible());
  }

  void aBadSettingsKeyIsAMessageAndNoWindow() {
    home->write("zpr417.cfg", "[common]\r\nmonitor_frames=5\r\n");
    TDevice device;
    TMainForm w(device, 0);
    w.findChild<QAction*>("TrafficMonitor")->trigger();
    QVERIFY(!monitorOf(w));
    QCOMPARE(ui_.shown.size(), std::size_t(1));
    QVERIFY(ui_.shown[0].find("monitor_frames") != std::string::npos);
  }
};

QTEST_MAIN(tst_TrafficMonitor)
#include "tst_TrafficMonitor.moc"
