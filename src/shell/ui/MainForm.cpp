/*
 * Runs the main window: the connection list and address edit, the configuration pages, the macro
 * engine, and the commands that talk to the device. Page and service commands run through
 * RunGuarded, which locks the window, connects, runs the command and disconnects unless the device
 * asked to keep the link. While the window is locked or a macro runs, the application-wide event
 * filter keeps the person's input away from this window. Three timers share the state: a 4 s poll
 * runs the current page's Auto, a 1 s tick runs the start macro and counts down holdSeconds_, and
 * a 100 ms tick hides the floating hint. Actions report their result to macros through the "tag"
 * property, which RunAction reads back.
 */
#include "MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QCursor>
#include <QVBoxLayout>

#include "ConnectionDialog.h"
#include "CommandLine.h"
#include "ConnectionStore.h"
#include "ForConnectionForm.h"
#include "FrameBase.h"
#include "PageRegistry.h"
#include "IniFile.h"
#include "LinkStatistics.h"
#include "ProgramFolder.h"
#include "RussianTexts.h"
#include "SettingsNumber.h"
#include "TextFile.h"
#include "TrafficLog.h"
#include "TrafficMonitorForm.h"
#include "Ui.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

const char* const kCaption = "Сервис для модуля расширения «GSM-модем»";

}  // namespace

TMainForm::TMainForm(TDevice& device, int phase, bool batch, int testTimeoutSeconds)
    : device_(device), batch_(batch), testTimeoutSeconds_(testTimeoutSeconds), connections_(kConnectionFile, writableSettingsFilePath()) {
  // Set before the pages are created, so they see the phase from the start.
  device_.Phase = phase;
  setWindowTitle(QString::fromUtf8(kCaption));
  setMinimumSize(800, 600);
  buildActions();
  buildTopBar();
  buildMenus();
  buildStatusBar();
  loadConnections();
  // findChildren sees only the actions the build calls above have created, so these two calls must
  // come after them.
  AdjustServiceActions(findChildren<QAction*>());
  // The context's callbacks capture this, so pages reach the window's macro state, commands, hint
  // and selected connection without knowing TMainForm.
  CreatePages(PageControl, findChildren<QAction*>(),
              TPageContext{device_, [this] { return MacroRunning(); },
                           [this](const std::string& name) { return ExecuteCommand(name); }, batch_,
                           testTimeoutSeconds_, [this](const QString& text, QWidget* control) {
                             if (text.isEmpty()) HideFloatingHint();
                             else ShowFloatingHint(text, control);
                           },
                           [this] { return connections_.SelectedText(); }});
  // Comes after the pages exist, because fitToPage measures the current page's scroll area.
  restorePlacement();

  Timer = new QTimer(this);
  Timer->setInterval(4000);
  connect(Timer, &QTimer::timeout, this, [this] { pollTick(); });
  ConnectTimer = new QTimer(this);
  ConnectTimer->setInterval(1000);
  connect(ConnectTimer, &QTimer::timeout, this, [this] { connectTick(); });
  // In batch mode the connect timer is not started here, and setLocked(false) does not start it
  // either.
  if (!batch_) ConnectTimer->start();
  RegTimer = new QTimer(this);
  RegTimer->setInterval(100);
  connect(RegTimer, &QTimer::timeout, this, [this] {
    if (hintControl_ && !hintControl_->underMouse()) HideFloatingHint();
  });
  RegTimer->start();
  // Clicks and keys meant for this window pass here first, so that a running command
  // can keep them away from its page and its connection list.
  qApp->installEventFilter(this);
  // Hints on pale yellow, as the program has always shown them.
  QPalette hints = QToolTip::palette();
  hints.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0x80));
  QToolTip::setPalette(hints);
}

void TMainForm::ShowFloatingHint(const QString& text, QWidget* control) {
  // hintControl_ tells the 100 ms timer which control the hint belongs to; null means there is no
  // hint to watch.
  hintControl_ = control;
  QToolTip::showText(QCursor::pos(), text, control);
}

void TMainForm::HideFloatingHint() {
  hintControl_ = nullptr;
  QToolTip::hideText();
}

bool TMainForm::focusNextPrevChild(bool next) {
  // The page gets the Tab key first; when it takes the key, focus does not move.
  if (TFrameBase* page = currentPage(); page && page->HandleTabKey(focusWidget())) return true;
  return QMainWindow::focusNextPrevChild(next);
}

TMainForm::~TMainForm() = default;

void TMainForm::runMenuMacro(const std::string& fileName) {
  // A missing file is raised as an error rather than skipped, so choosing a menu macro never
  // silently does nothing.
  if (!textFileExists(fileName)) throw std::runtime_error("Файл макрокоманды не найден: " + fileName);
  RunMacroFile(fileName);
}

void TMainForm::loadConnections() {
  connections_.Load();
  // With nothing selected and only the default connection in the list, that single entry is
  // selected.
  if (connections_.Selected() < 0 && !connections_.Items().empty() && connections_.Items().size() == 1 &&
      connections_.Items()[0] == kDefaultConnection)
    connections_.SelectForLoop(0);
  refreshConnectionBox();
  std::string error;
  setAddressText(QString::number(connections_.SelectedAddress(&error)));
  // The address is shown even when reading it failed; the reason goes to the second status panel.
  if (!error.empty()) panels_[1]->setText(q(error));
}

void TMainForm::refreshConnectionBox() {
  // Signals are blocked so that clearing and refilling the box emits no index-change signals. Each
  // item shows ShownText and keeps the full description as its data.
  cbConnection->blockSignals(true);
  cbConnection->clear();
  for (const auto& item : connections_.Items()) {
    cbConnection->addItem(q(TConnectionList::ShownText(item)), q(item));
  }
  // A selection of -1 leaves the box showing no entry.
  cbConnection->setCurrentIndex(connections_.Selected());
  cbConnection->blockSignals(false);
  Action("DeleteConnection")->setEnabled(connections_.CanDelete());
}

void TMainForm::selectionStep(int index) {
  // A program folder the user cannot write must not cost the choice itself: the
  // connection is selected, and the person is told it will not be remembered.
  std::string saveError;
  try {
    connections_.Select(index);
  } catch (const std::exception& e) {
    saveError = e.what();
  }
  std::string error;
  setAddressText(QString::number(connections_.SelectedAddress(&error)));
  // An empty error clears the panel, so a message from an earlier selection does not stay.
  panels_[1]->setText(q(error));
  if (!saveError.empty()) ShowError(saveError);
}

void TMainForm::setAddressText(const QString& text) {
  // addressEdited returns at once while the flag is set, so text written here is not taken for the
  // person's edit.
  updatingAddress_ = true;
  eNetAdr->setText(text);
  updatingAddress_ = false;
}

void TMainForm::addressEdited(const QString& text) {
  if (updatingAddress_) return;
  try {
    // The list may change the entry's description, so the box is refreshed as well as the edit.
    const std::string shown = connections_.AddressEdited(text.toStdString());
    setAddressText(q(shown));
    refreshConnectionBox();
  } catch (const std::exception& e) {
    // Nothing changed: the edit goes back to what the list still holds.
    setAddressText(QString::number(connections_.SelectedAddress()));
    refreshConnectionBox();
    ShowError(e.what());
  }
}

void TMainForm::refuseUnattended(const std::string& command) const {
  if (batch_)
    throw std::runtime_error("Команда " + command + " требует участия пользователя и не выполняется без окна");
}

namespace {

// The list on the screen follows the list in memory however a change ends.
struct RefreshOnExit {
  std::function<void()> refresh;
  // The destructor runs on normal return and on an exception, so the box is refreshed even when
  // Add or Select throws.
  ~RefreshOnExit() { refresh(); }
};

}  // namespace

void TMainForm::addConnection() {
  refuseUnattended("AddConnection");
  connections_.RefuseWhileGenerated();
  const std::string result = RunConnectionDialog(this, "Добавление нового подключения", connections_.AddTemplate());
  // An empty result ends here, before the refresh guard exists, so nothing is refreshed.
  if (result.empty()) return;
  RefreshOnExit refresh{[this] { refreshConnectionBox(); }};
  connections_.Add(result);
  selectionStep(connections_.Selected());
}

void TMainForm::editConnection() {
  refuseUnattended("EditConnection");
  connections_.RefuseWhileGenerated();
  const std::string result =
      RunConnectionDialog(this, "Редактирование текущего подключения", connections_.SelectedText());
  if (result.empty()) return;
  RefreshOnExit refresh{[this] { refreshConnectionBox(); }};
  connections_.ReplaceSelected(result);
  selectionStep(connections_.Selected());
}

void TMainForm::deleteConnection() {
  refuseUnattended("DeleteConnection");
  connections_.RefuseWhileGenerated();
  if (!connections_.CanDelete()) return;
  const std::string shown = TConnectionList::ShownText(connections_.SelectedText());
  const auto answer = ui().message(MessageIcon::Question, "Удаление подключения",
                                   "Вы уверены что хотите удалить соединение: '" + shown + "'",
                                   MessageButtons::OkCancel, MessageAnswer::Cancel);
  if (answer != MessageAnswer::Ok) return;
  RefreshOnExit refresh{[this] { refreshConnectionBox(); }};
  connections_.DeleteSelected();
  // After a deletion the first entry becomes the selection.
  selectionStep(0);
}

TFrameBase* TMainForm::currentPage() const {
  QWidget* sheet = PageControl->currentWidget();
  // The page is searched for among the sheet's children, because it may sit inside a wrapper such
  // as a scroll area; with no tab the result is null.
  return sheet ? sheet->findChild<TFrameBase*>() : nullptr;
}

void TMainForm::setLocked(bool locked) {
  locked_ = locked;
  if (locked) {
    // Both buttons stay disabled until connectTick sets them again once the lock is lifted.
    ConnectTimer->stop();
    sbConnect->setEnabled(false);
    sbDisconnect->setEnabled(false);
  } else if (!batch_) {
    ConnectTimer->start();
  }
}

std::string TMainForm::errorText(const std::string& text) const {
  // One line per error on standard error: in a loop over forty meters the line has to
  // say which of them failed.
  if (!batch_ || connections_.SelectedText().empty()) return text;
  // For example, in a batch run with a connection selected, "timeout" becomes "[shown name]
  // timeout".
  return "[" + TConnectionList::ShownText(connections_.SelectedText()) + "] " + text;
}

void TMainForm::reportError(const std::string& text) const { ShowError(errorText(text)); }

void TMainForm::reportDone(const QString& what) {
  panels_[1]->setText(what + " " + QTime::currentTime().toString("HH:mm:ss"));
}

std::string TMainForm::connectionToUse() const {
  const std::string selected = connections_.SelectedText();
  if (selected.empty())
    throw std::runtime_error("Подключение не выбрано: выберите его в списке «Подключение» или добавьте новое "
                             "(меню подключения, Ctrl+N)");
  return selected;
}

int TMainForm::RunGuarded(const std::function<void()>& operation, bool needsPage) {
  // Without a page the call fails quietly with -1 and only restarts the connect timer.
  if (needsPage && !currentPage()) {
    if (!batch_) ConnectTimer->start();
    return -1;
  }
  setLocked(true);
  // Kept so that a double click on the first panel can bring back the page the command runs on.
  busyPageIndex_ = PageControl->currentIndex();
  int result = 0;
  {
    // The wait object is scoped so that it ends before the lock is lifted.
    TWait wait;
    try {
      // Connect returns the seconds the link is to be kept. With 0 the link is closed right away;
      // otherwise connectTick counts down and closes it.
      holdSeconds_ = device_.Connect(connectionToUse());
      operation();
      if (holdSeconds_ == 0) device_.Disconnect();
    } catch (const std::exception& e) {
      // On failure the hold is dropped and a disconnect is attempted. Its own error is swallowed
      // so that the original error is the one reported.
      holdSeconds_ = 0;
      try {
        device_.Disconnect();
      } catch (const std::exception&) {
      }
      reportError(e.what());
      result = -1;
    }
  }
  busyPageIndex_ = -1;
  setLocked(false);
  return result;
}

void TMainForm::runServiceCommand(const std::string& name, const std::function<void()>& command) {
  // The result, 0 or -1, goes into the action's "tag", where RunAction reads it after the trigger.
  Action(name)->setProperty("tag", RunGuarded(command, false));
}

void TMainForm::readHash() {
  // The identity is cleared first, so a failed read leaves it empty.
  identity_ = {};
  setLocked(true);
  try {
    holdSeconds_ = 0;
    // The hold time from Connect is ignored, and the link is always closed after the read.
    device_.Connect(connections_.SelectedText());
    identity_ = ReadIdentity(device_);
    device_.Disconnect();
  } catch (const std::exception&) {
    try {
      device_.Disconnect();
    } catch (const std::exception&) {
    }
    // No message: a macro that needs the identity simply stops.
    Action("ReadHash")->setProperty("tag", -1);
  }
  setLocked(false);
}

std::optional<int> TMainForm::RunAction(const std::string& name) {
  QAction* a = Action(name);
  // A name without an action gives no value rather than an error; the caller decides what that
  // means.
  if (!a) return std::nullopt;
  // A disabled action would not run: the macro must not take that for done. Hidden
  // actions count as disabled to Qt but are macro commands all the same.
  if (!a->isEnabled() && a->isVisible()) throw std::runtime_error("Команда " + name + " сейчас недоступна");
  // The tag is reset first, so a handler that never sets it counts as a success.
  a->setProperty("tag", 0);
  // The pass through the action lock is for this one trigger, not for whatever the
  // person presses while the command runs.
  macroTrigger_ = true;
  a->trigger();
  macroTrigger_ = false;
  // trigger runs directly connected handlers before it returns, so the tag read here is the one
  // this run set.
  return a->property("tag").toInt();
}

bool TMainForm::LoopNumbersAreChosen() {
  // The setting counts as on when it reads as a nonzero integer or as the text "true".
  return TIniFile(settingsFilePath()).readInteger("common", "forconnection_request", 0) != 0 ||
         TIniFile(settingsFilePath()).readString("common", "forconnection_request", "") == "true";
}

std::optional<std::vector<int>> TMainForm::ChooseLoopNumbers(const std::string& argument, int from, int to, bool show) {
  auto it = loopChoices_.find(argument);
  // Choices are cached per argument, so the ticks from one run are offered again on the next. A
  // fresh choice takes the range, or only from when Fill refuses the range.
  if (it == loopChoices_.end()) {
    TLoopChoice fresh;
    if (!fresh.Fill(from, to)) fresh.Fill(from, from);
    it = loopChoices_.emplace(argument, fresh).first;
  }
  // The dialog opens only when asked and not in batch; cancelling gives no value, and the cached
  // choice is unchanged.
  if (show && !batch_ && !TForConnectionForm::Choose(this, argument, it->second)) return std::nullopt;
  // For example, From 0 and To 300 differ by 300, which is more than 255, so the command is
  // rejected.
  if (std::abs(it->second.To() - it->second.From()) > 255)
    throw std::runtime_error("Ошибка в аргументе команды 'ForConnection': " + argument);
  return it->second.Checked();
}

bool TMainForm::RunMacroFile(const std::string& fileName) {
  try {
    const bool ranToEnd = engine_.RunMacro(fileName);
    // Called on both paths, because a macro may have changed the list or the selection while it
    // ran.
    ConnectionsChanged();
    if (ranToEnd) reportDone("Макрокоманда выполнена");
    return ranToEnd;
  } catch (const std::exception& e) {
    // The loop's connection names the error; the user's list comes back after it.
    const std::string text = errorText(e.what());
    ConnectionsChanged();
    ShowError(text);
    return false;
  }
}

void TMainForm::ConnectionsChanged() {
  refreshConnectionBox();
  std::string error;
  setAddressText(QString::number(connections_.SelectedAddress(&error)));
}

void TMainForm::connectTick() {
  if (!macroAtStart_.empty()) {
    const std::string file = macroAtStart_;
    // The name is cleared before the run, so later ticks never start it again. A file that is
    // missing or not a macro is dropped, and the tick goes on as usual.
    macroAtStart_.clear();
    if (textFileExists(file) && IsMacroFileName(file)) {
      const bool ok = RunMacroFile(file);
      // The program ends with the macro's result: 0 if it ran to the end, 1 otherwise.
      QApplication::exit(ok ? 0 : 1);
      return;
    }
  }
  // For example, a hold of 3 becomes 2, then 1, then 0, and the link is closed on the tick that
  // reaches 0.
  if (holdSeconds_ > 0 && --holdSeconds_ == 0) {
    try {
      device_.Disconnect();
    } catch (const std::exception&) {
      ShowError("Проблемы при разрыве соединения");
    }
  }
  if (holdSeconds_ > 0) {
    panels_[3]->setText(QString("До разрыва связи осталось %1 с").arg(holdSeconds_));
    sbDisconnect->setEnabled(true);
    sbConnect->setEnabled(false);
  } else {
    panels_[3]->clear();
    sbDisconnect->setEnabled(false);
    // Connect is offered only when the selected description contains "Модем" and no wait window is
    // open.
    sbConnect->setEnabled(connections_.SelectedText().find("Модем") != std::string::npos && !ui().waitExists());
  }
}

void TMainForm::connectClicked() {
  sbConnect->setEnabled(false);
  setLocked(true);
  {
    TWait wait;
    try {
      // A manual connect keeps the link for the seconds Connect returns, and connectTick counts
      // that down.
      holdSeconds_ = device_.Connect(connections_.SelectedText());
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  setLocked(false);
}

void TMainForm::disconnectClicked() {
  sbDisconnect->setEnabled(false);
  setLocked(true);
  {
    TWait wait;
    try {
      device_.Disconnect();
      // The hold is cleared only when the disconnect succeeds.
      holdSeconds_ = 0;
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  setLocked(false);
}

void TMainForm::autoToggled(bool down) {
  if (down) {
    Timer->start();
  } else {
    Timer->stop();
    const int seconds = Timer->interval() / 1000;
    const auto items = autoIntervals_->actions();
    // Ticks the interval item whose position matches the timer's seconds. For example, 4000 ms
    // gives 4, so the fourth item is ticked; a value outside 1..10 falls back to 4.
    for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i + 1 == (seconds >= 1 && seconds <= 10 ? seconds : 4));
  }
}

void TMainForm::pollTick() {
  // The timer is stopped during the poll so a slow exchange does not queue ticks. It restarts only
  // while the Auto button is still down.
  Timer->stop();
  panels_[1]->clear();
  TFrameBase* page = currentPage();
  // A poll between two exchanges of a running operation would swap its port under it.
  if (page && Action("Auto")->isEnabled() && !locked_) {
    try {
      holdSeconds_ = device_.Connect(connections_.SelectedText());
      page->Auto();
      if (holdSeconds_ == 0) device_.Disconnect();
    } catch (const std::exception& e) {
      // Poll errors go only to the status panel, so an unattended poll never opens a message.
      panels_[1]->setText(q(e.what()));
    }
  }
  if (sbAuto->isChecked()) Timer->start();
}

bool TMainForm::takesShortcutFromEdit(QEvent* event) const {
  // A text edit claims Ctrl+E (end of line) and similar keys before the window's
  // shortcuts see them; the window's own shortcuts win in every field of the window.
  if (event->type() != QEvent::ShortcutOverride) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Only Ctrl combinations are checked.
  if (!(key->modifiers() & Qt::ControlModifier)) return false;
  const QKeySequence pressed(key->keyCombination());
  for (const auto& [name, action] : actions_) {
    if (action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
    // Ignoring the ShortcutOverride lets the window's shortcut fire instead of the edit's own key
    // handling.
    event->ignore();
    return true;
  }
  return false;
}

void TMainForm::raiseWaitWindow() const {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != "WaitForm" || !w->isVisible()) continue;
    w->raise();
    w->activateWindow();
  }
}

bool TMainForm::swallowsUserInput(QObject* watched, QEvent* event) const {
  // When nothing is running, every event passes.
  if (!locked_ && !MacroRunning()) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      break;
    default:
      return false;
  }
  // The wait window, message boxes and the dialogs a command opens stay usable; the
  // window the running command works through does not take a click or key meanwhile.
  const auto* widget = qobject_cast<const QWidget*>(watched);
  // Events for widgets in other top-level windows pass; only this window's widgets lose them.
  return widget && widget->window() == this;
}

void TMainForm::showStatistics() {
  const TLinkStatistics s = device_.GetStatistics();
  const auto answer = ui().report(MessageIcon::Question, kStatisticsTitle, StatisticsReportText(s),
                                   MessageButtons::YesNo, MessageAnswer::No);
  // Answering Yes also resets the counters.
  if (answer == MessageAnswer::Yes) device_.ResetStatistics();
}

void TMainForm::showTrafficMonitor() {
  if (batch_) return;
  // The monitor is created once and kept as a child of the window. If creation fails, the error is
  // shown and nothing opens; later calls only show it again.
  if (!monitor_) {
    try {
      const std::size_t records = TrafficMaxRecords(TIniFile(settingsFilePath()));
      monitor_ = new TTrafficMonitorForm(*device_.Connection, records, this);
    } catch (const std::exception& e) {
      ShowError(e.what());
      return;
    }
  }
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

void TMainForm::showAbout() {
  QDialog box(this);
  box.setWindowTitle("О программе");
  auto* layout = new QVBoxLayout(&box);
  auto* name = new QLabel(QString::fromUtf8(kCaption), &box);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  layout->addWidget(name);
  layout->addWidget(new QLabel(QString("Версия 1.0.0 /1  (build on %1)").arg(__DATE__), &box));
  layout->addWidget(new QLabel("Сервисная программа для модулей расширения электросчетчиков", &box));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  SetRussianButtonTexts(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

void TMainForm::fitToPage() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  QWidget* sheet = PageControl->currentWidget();
  auto* scroll = sheet ? sheet->findChild<QScrollArea*>() : nullptr;
  if (!screen || !scroll || !scroll->widget()) return;
  // Activating the layout first makes the sizes below current.
  layout()->activate();
  // What the window needs besides the page: bars, tabs, frames.
  const QSize around = size() - scroll->viewport()->size();
  const QSize wanted = scroll->widget()->sizeHint() + around;
  const QRect room = screen->availableGeometry();
  const QSize frame = frameGeometry().size() - size();
  // The size stays between 800x600 and the available screen less the frame. The window is then
  // centred, with offsets that never go below zero.
  const QSize fits(std::clamp(wanted.width(), 800, std::max(800, room.width() - frame.width())),
                   std::clamp(wanted.height(), 600, std::max(600, room.height() - frame.height())));
  resize(fits);
  move(room.left() + std::max(0, (room.width() - fits.width() - frame.width()) / 2),
       room.top() + std::max(0, (room.height() - fits.height() - frame.height()) / 2));
}

void TMainForm::restorePlacement() {
  const TIniFile ini(settingsFilePath());
  // A placement that cannot be a window's (a number that would wrap) takes the design
  // value; the status bar names the key so that the file can be put right.
  const auto number = [&](const char* key, long long def, long long min, long long max) {
    try {
      return static_cast<int>(ReadCheckedNumber(ini, "MainForm", key, def, min, max));
    } catch (const std::exception& e) {
      panels_[1]->setText(q(e.what()));
      return static_cast<int>(def);
    }
  };
  const int left = number("Left", 343, -100000, 100000);
  const int top = number("Top", 145, -100000, 100000);
  const int width = number("Width", 800, 0, 100000);
  const int height = number("Height", 600, 0, 100000);
  // A saved size smaller than 800x600 is raised to it.
  setGeometry(left, top, std::max(width, 800), std::max(height, 600));
  // The user's own size wins; the first start opens as large as the page wants.
  if (ini.readString("MainForm", "Width", "").empty() && ini.readString("MainForm", "Height", "").empty()) fitToPage();
  const long long state = ini.readInteger("MainForm", "State", 1);
  // State 2 opens minimized and 3 maximized; any other value leaves the window normal.
  if (state == 2) setWindowState(Qt::WindowMinimized);
  if (state == 3) setWindowState(Qt::WindowMaximized);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  try {
    TIniFile ini(writableSettingsFilePath());
    const int state = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    // normalGeometry keeps the restored rectangle of a maximized or minimized window, so reopening
    // does not start at full-screen size.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    ini.writeInteger("MainForm", "State", state);
    ini.writeInteger("MainForm", "Left", r.left());
    ini.writeInteger("MainForm", "Top", r.top());
    ini.writeInteger("MainForm", "Width", r.width());
    ini.writeInteger("MainForm", "Height", r.height());
  } catch (const std::exception& e) {
    // A failed save is shown, and the window still closes.
    ShowError(e.what());
  }
  event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Checked before the input lock, so Ctrl plus a right click on the connection label opens the
  // statistics even while a command runs.
  if (watched == lbConnect && event->type() == QEvent::MouseButtonPress) {
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton && (me->modifiers() & Qt::ControlModifier)) {
      showStatistics();
      return true;
    }
  }
  if (swallowsUserInput(watched, event)) return true;
  if (takesShortcutFromEdit(event)) return true;
  // A double click on the first panel while a wait window exists returns to the busy page and
  // brings the wait window to the front.
  if (watched == panels_[0] && event->type() == QEvent::MouseButtonDblClick && ui().waitExists()) {
    if (busyPageIndex_ >= 0) PageControl->setCurrentIndex(busyPageIndex_);
    raiseWaitWindow();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
