// The main window's controls, menus and actions: how the window is put together.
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
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QCursor>
#include <QVBoxLayout>
#include <utility>
#include "ConfigModemDlg.h"
#include "ConnectionDialog.h"
#include "CommandLine.h"
#include "ConnectionStore.h"
#include "ForConnectionForm.h"
#include "FrameBase.h"
#include "PageRegistry.h"
#include "IniFile.h"
#include "LinkStatistics.h"
#include "ProgramFolder.h"
#include "TextFile.h"
#include "Ui.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Items show their name part, or the whole description when they have none.
class ConnectionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The combo keeps each connection's full description under Qt::UserRole. The text that is drawn
  // comes from TConnectionList::ShownText of that description, not from the item's display text.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = q(TConnectionList::ShownText(index.data(Qt::UserRole).toString().toStdString()));
  }
  // The default width is kept and every row is a fixed 16 pixels high.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
  }
};

}  // namespace

// Each action gets the "category" property and a "tag" of 0 and is stored in actions_ under its
// name so Action() can find it. Registering a name again replaces the map entry, but the earlier
// QAction stays on the window.
QAction* TMainForm::addAction(const std::string& name, const QString& caption, const QString& category,
                              std::function<void()> run, const QKeySequence& shortcut) {
  auto* a = new QAction(caption, this);
  // An action's shortcut works only on a widget that holds it: Ctrl+L sits on no menu
  // or button, so every action is the window's own as well.
  QWidget::addAction(a);
  a->setObjectName(q(name));
  a->setProperty("category", category);
  a->setProperty("tag", 0);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  actions_[name] = a;
  // "tag" is the outcome a macro reads: handlers and helpers set it to 0 on success and -1 on
  // failure or refusal.
  connect(a, &QAction::triggered, this, [this, name, run] {
    // While an operation or a macro runs, what the user clicks or types is swallowed;
    // only the macro's own trigger of this very action passes.
    const bool byMacro = std::exchange(macroTrigger_, false);
    if ((locked_ || MacroRunning()) && !byMacro) return;
    // fromMacro_ is saved and then restored after run(), so an action that triggers another leaves
    // its own flag as it found it.
    const bool outer = std::exchange(fromMacro_, byMacro);
    try {
      run();
    } catch (const std::exception& e) {
      Action(name)->setProperty("tag", -1);
      reportError(e.what());
    }
    fromMacro_ = outer;
  });
  return a;
}

// Returns nullptr for an unknown name. Every call in this file passes a name registered in
// buildActions and dereferences the result directly.
QAction* TMainForm::Action(const std::string& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Declined is cleared before the run so the page can set it to report a cancel by the user. A
// declined success reports a cancel, and ClearEx or Special report nothing otherwise; for example,
// a declined Write shows "Запись отменена" with tag 0.
void TMainForm::pageOperation(const std::string& name, void (TFrameBase::*op)()) {
  TFrameBase* page = currentPage();
  if (page) page->Declined = false;
  const int result = RunGuarded([this, op] { (currentPage()->*op)(); });
  Action(name)->setProperty("tag", result);
  if (result != 0) return;
  if (page && page->Declined) return reportDone(name == "Write" ? "Запись отменена" : "Операция отменена");
  if (name == "Read") reportDone("Чтение завершено");
  if (name == "Write") reportDone("Запись завершена");
}

// Action names are the macro command names; the category strings group them as main,
// page-dependent, service or common.
void TMainForm::buildActions() {
  const QString main = "MainAction", frame = "FrameDependance", service = "Service", none = "Common";
  addAction("Read", "&Чтение", main, [this] { pageOperation("Read", &TFrameBase::Read); }, QKeySequence("Ctrl+R"));
  addAction("Write", "&Запись", main, [this] { pageOperation("Write", &TFrameBase::Write); }, QKeySequence("Ctrl+W"));
  // sbAuto is created later in buildTopBar, so until then Auto reads as off.
  QAction* autoAction = addAction("Auto", "&Авто", main, [this] { autoToggled(sbAuto && sbAuto->isChecked()); },
                                  QKeySequence("Ctrl+A"));
  autoAction->setCheckable(true);
  addAction("ClearEx", "О&чистка", frame, [this] { pageOperation("ClearEx", &TFrameBase::ClearEx); });
  addAction("Special", "Сп&ециальная команда", frame, [this] { pageOperation("Special", &TFrameBase::Special); });
  // fileOp wraps a page file operation so that it gets the current MacroArgument; with no current
  // page the action does nothing.
  const auto fileOp = [this](void (TFrameBase::*op)(const std::string&)) {
    return [this, op] {
      if (TFrameBase* page = currentPage()) (page->*op)(engine_.Context().MacroArgument);
    };
  };
  addAction("SaveToFile", "&Сохранить в файл...", frame, fileOp(&TFrameBase::SaveToFile));
  addAction("SaveToXLS", "&Экспорт в Excel...", frame, fileOp(&TFrameBase::SaveToXLS));
  addAction("LoadFromFile", "З&агрузить из файла...", frame, fileOp(&TFrameBase::LoadFromFile));
  addAction("SaveGsm", "Сохранить настройки в файл...", frame, [this] { gsmSettingsFile("SaveGsm"); });
  addAction("LoadGsm", "Загрузить настройки из файла...", frame, [this] { gsmSettingsFile("LoadGsm"); });
  addAction("PrintChart", "Печать &графика", frame, [this] { if (auto* p = currentPage()) p->PrintChart(); });
  addAction("PrintTable", "Печать &таблицы", frame, [this] { if (auto* p = currentPage()) p->PrintTable(); });
  addAction("AddConnection", "&Добавить подключение...", none, [this] { addConnection(); }, QKeySequence("Ctrl+N"));
  addAction("EditConnection", "&Настройка основного порта...", none, [this] { editConnection(); },
            QKeySequence("Ctrl+E"));
  addAction("DeleteConnection", "&Удалить подключение", none, [this] { deleteConnection(); }, QKeySequence("Ctrl+D"));
  // The trimmed tab caption must equal the argument exactly: "GSM-модем" matches the tab "
  // GSM-модем ". On a miss the tag is -1 and an error is reported.
  addAction("SelectPage", "Выбор закладки", none, [this] {
    const std::string wanted = engine_.Context().MacroArgument;
    for (int i = 0; i < PageControl->count(); ++i)
      if (PageControl->tabText(i).trimmed().toStdString() == wanted) return PageControl->setCurrentIndex(i);
    Action("SelectPage")->setProperty("tag", -1);
    reportError("Закладка: '" + wanted + "' не найдена");
  });
  addAction("SelectTab", "Выбор вкладки", none, [this] { if (auto* p = currentPage()) p->SelectTab(engine_.Context().MacroArgument); });
  addAction("ClickButton", "Нажатие кнопки", none, [this] { if (auto* p = currentPage()) p->ClickButton(engine_.Context().MacroArgument); });
  addAction("SetTransit", "Транзит", none, [this] {
    // atoi gives 0 for a non-numeric argument.
    transitNumber_ = std::atoi(engine_.Context().MacroArgument.c_str());
    if (auto* p = currentPage()) p->Transit(1);
  });
  addAction("SetupTransit", "Настройка транзита", none, [this] { if (auto* p = currentPage()) p->Transit(2); });
  addAction("RepeatLastMacro", "Повторить макрокоманду", none, [this] {
    // A macro that starts itself again would corrupt its own state.
    if (MacroRunning()) throw std::runtime_error("Макрокоманда уже выполняется");
    // With no macro run from the menu yet, lastMacro_ is empty and Ctrl+L does nothing.
    if (!lastMacro_.empty()) runMenuMacro(lastMacro_);
  }, QKeySequence("Ctrl+L"));

  addAction("SyncTime", "&Синхронизация времени", service, [this] { runServiceCommand("SyncTime", [this] { SyncTime(device_); }); });
  addAction("NewParol", "&Новый пароль...", service, [this] {
    // From the menu, an argument left by an earlier macro is cleared, so the menu path always
    // takes the empty-argument branch through refuseUnattended.
    if (!fromMacro_) engine_.Context().MacroArgument.clear();
    const std::string argument = engine_.Context().MacroArgument;
    if (argument.empty()) refuseUnattended("NewParol");
    runServiceCommand("NewParol", [this, argument] { NewParol(device_, argument); });
  });
  addAction("SetNetAdr", "Сетевой адрес", service, [this] {
    const std::string argument = engine_.Context().MacroArgument;
    // The argument and loop index are copied now, before runServiceCommand runs the body.
    const int loop = engine_.Context().LoopIndex;
    runServiceCommand("SetNetAdr", [this, argument, loop] { SetNetAdr(device_, argument, loop); });
  });
  addAction("SetBaudRate", "Скорость обмена", service, [this] {
    const std::string argument = engine_.Context().MacroArgument;
    runServiceCommand("SetBaudRate", [this, argument] { SetBaudRate(device_, argument); });
  });
  addAction("ReadHash", "Идентификация", service, [this] { readHash(); });
  // SetStamp runs an empty body, so only runServiceCommand's own work takes place.
  addAction("SetStamp", "О&тметка", service, [this] { runServiceCommand("SetStamp", [] {}); });
  addAction("SetExtMod", "Конфигурация &модуля расширения...", service, [this] { setExtMod(); });
  addAction("ConfigModem", "Конфигурация м&одема...", service, [this] {
    refuseUnattended("ConfigModem");
    // A modem link this window holds open may sit on the very port the dialog drives.
    const bool configured = RunConfigModemDialog(this, [this] {
      holdSeconds_ = 0;
      device_.ReleasePort();
    });
    if (!configured) Action("ConfigModem")->setProperty("tag", -1);
  });
  // These commands are registered so that macros and menus naming them find an action. Triggering
  // one throws, which addAction's handler turns into tag -1 and an error message.
  for (const char* name : {"SetTime", "ClearComercArh", "ResursBattery", "SetResursBattery", "ControlLoad", "ConfigLED",
                           "MagnitTime", "DlmsConfig", "LCDLight", "SetRoute", "SetGSM1", "ControlLoadOn",
                           "ControlLoadOff"})
    addAction(name, q(name), service, [name = std::string(name)] {
      throw std::runtime_error("Команда " + name + " не поддерживается этой программой");
    });
  // Captions default to the command name. These get menu captions; the others (SetResursBattery,
  // SetGSM1, ControlLoadOn, ControlLoadOff) keep their names.
  Action("SetTime")->setText("&Установка времени");
  Action("ResursBattery")->setText("&Ресурс батареи...");
  Action("ControlLoad")->setText("Управление на&грузкой...");
  Action("MagnitTime")->setText("Настройки &датчика магнита...");
  Action("DlmsConfig")->setText("Конфигурация D&LMS...");
  Action("LCDLight")->setText("&Подсветка индикатора...");
  Action("ConfigLED")->setText("Настройка с&ветодиодов...");
  Action("ClearComercArh")->setText("Очистка &коммерческого архива");
  Action("SetRoute")->setText("Мар&шрутизация...");
}

// Every Action() lookup here is dereferenced, so buildActions must run first.
void TMainForm::buildTopBar() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(central);
  bar->setFixedHeight(37);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 2, 4, 2);
  const auto speedButton = [&](const std::string& name) {
    auto* b = new QToolButton(bar);
    b->setDefaultAction(Action(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(60);
    row->addWidget(b);
    return b;
  };
  speedButton("Read");
  sbAuto = speedButton("Auto");
  speedButton("Write");
  // Choices run from 1 to 10 seconds in one exclusive group with 4 checked. Picking one sets Timer
  // to s * 1000 ms, so 7 gives 7000.
  autoIntervals_ = new QMenu(sbAuto);
  auto* group = new QActionGroup(autoIntervals_);
  for (int s = 1; s <= 10; ++s) {
    QAction* item = autoIntervals_->addAction(QString::number(s) + " с");
    item->setCheckable(true);
    item->setChecked(s == 4);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, s] { Timer->setInterval(s * 1000); });
  }
  sbAuto->setContextMenuPolicy(Qt::CustomContextMenu);
  // The interval menu opens on right-click only while Auto is off, so the interval cannot change
  // in the middle of an automatic run.
  connect(sbAuto, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!sbAuto->isChecked()) autoIntervals_->exec(sbAuto->mapToGlobal(at));
  });
  lbConnect = new QLabel("Подключение", bar);
  // Events on this label go through the window's eventFilter.
  lbConnect->installEventFilter(this);
  row->addSpacing(8);
  row->addWidget(lbConnect);
  cbConnection = new QComboBox(bar);
  cbConnection->setObjectName("cbConnection");
  cbConnection->setItemDelegate(new ConnectionDelegate(cbConnection));
  // "ТП-12 ввод 1" and "ТП-12 ввод 2" must not both read "ТП-12 ввод": room for a name
  // of thirty characters.
  cbConnection->setMinimumContentsLength(30);
  cbConnection->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbConnection->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Right-clicking the combo offers add, edit and delete for connections.
  cbConnection->addActions({Action("AddConnection"), Action("EditConnection"), Action("DeleteConnection")});
  row->addWidget(cbConnection, 1);
  // activated fires only when the user picks an item, not when code changes the current index.
  connect(cbConnection, qOverload<int>(&QComboBox::activated), this, [this](int i) { selectionStep(i); });
  row->addSpacing(15);
  // "Сетевой" over "адрес:", as on the meter's own tools: the room goes to the names.
  auto* addressLabels = new QVBoxLayout;
  addressLabels->setSpacing(0);
  addressLabels->addWidget(new QLabel("Сетевой", bar));
  addressLabels->addWidget(new QLabel("адрес:", bar));
  row->addLayout(addressLabels);
  eNetAdr = new QLineEdit("0", bar);
  eNetAdr->setObjectName("eNetAdr");
  eNetAdr->setFixedWidth(30);
  // Only digits are accepted, and the field may be empty; the typed value has no upper limit, only
  // the arrows keep it within 0..255.
  eNetAdr->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), eNetAdr));
  connect(eNetAdr, &QLineEdit::textChanged, this, [this](const QString& t) { addressEdited(t); });
  row->addWidget(eNetAdr);
  for (int step : {1, -1}) {
    auto* b = new QToolButton(bar);
    b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setFixedSize(16, 14);
    connect(b, &QToolButton::clicked, this, [this, step] {
      // Example: "255" plus 1 is 256, which is rejected, so the text stays; empty text counts as
      // 0, so the up arrow gives "1".
      const int v = eNetAdr->text().toInt() + step;
      if (v >= 0 && v <= 255) eNetAdr->setText(QString::number(v));
    });
    row->addWidget(b);
  }
  row->addSpacing(10);
  sbDisconnect = new QToolButton(bar);
  // Glyph buttons, as the hints say what they do: the bar's room goes to the names.
  sbDisconnect->setText("Разорвать");
  sbDisconnect->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  sbDisconnect->setToolButtonStyle(Qt::ToolButtonIconOnly);
  sbDisconnect->setToolTip("Разорвать связь");
  sbDisconnect->setStatusTip("Разорвать связь с удаленным модемом");
  // Both link buttons start disabled.
  sbDisconnect->setEnabled(false);
  sbDisconnect->setAutoRaise(true);
  connect(sbDisconnect, &QToolButton::clicked, this, [this] { disconnectClicked(); });
  sbConnect = new QToolButton(bar);
  sbConnect->setText("Соединить");
  sbConnect->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  sbConnect->setToolButtonStyle(Qt::ToolButtonIconOnly);
  sbConnect->setToolTip("Установить связь");
  sbConnect->setStatusTip("Установить связь с удаленным модемом");
  sbConnect->setEnabled(false);
  connect(sbConnect, &QToolButton::clicked, this, [this] { connectClicked(); });
  row->addWidget(sbDisconnect);
  row->addWidget(sbConnect);
  layout->addWidget(bar);
  PageControl = new QTabWidget(central);
  PageControl->setObjectName("PageControl");
  // Each tab switch calls Activate on the newly current page.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] {
    if (TFrameBase* page = currentPage()) page->Activate();
  });
  layout->addWidget(PageControl, 1);
  setCentralWidget(central);
}

void TMainForm::buildMenus() {
  QMenu* file = menuBar()->addMenu("&Файл");
  file->addActions({Action("Read"), Action("Write")});
  file->addSeparator();
  file->addActions({Action("SaveToFile"), Action("SaveToXLS"), Action("LoadFromFile"), Action("PrintChart"),
                    Action("PrintTable")});
  file->addActions({Action("SaveGsm"), Action("LoadGsm")});
  file->addSeparator();
  file->addAction("&Выход", this, &QWidget::close);
  mnuMacros = menuBar()->addMenu("&Макрокоманды");
  buildMacroMenu();
  QMenu* settings = menuBar()->addMenu("&Настройки");
  // The phase choice is present in the menu but never shown.
  settings->addAction("&Выбор фазы")->setVisible(false);
  settings->addSeparator();
  settings->addAction(Action("EditConnection"));
  // The monitor is a view, not a command: no macro runs it, and it opens while an
  // operation runs too (its shortcut is the window's own).
  auto* monitor = new QAction("Обмен с &прибором", this);
  monitor->setObjectName("TrafficMonitor");
  monitor->setShortcut(QKeySequence("Ctrl+M"));
  QWidget::addAction(monitor);
  connect(monitor, &QAction::triggered, this, [this] { showTrafficMonitor(); });
  settings->addSeparator();
  settings->addAction(monitor);
  QMenu* service = menuBar()->addMenu("&Сервис");
  // Sets the order of the Service menu. SetResursBattery, SetGSM1, ControlLoadOn and
  // ControlLoadOff are registered but never added to it.
  for (const char* name : {"SyncTime", "SetTime", "SetExtMod", "SetRoute", "ConfigModem", "NewParol", "ClearComercArh",
                           "ConfigLED", "ResursBattery", "SetStamp", "ControlLoad", "MagnitTime", "DlmsConfig",
                           "LCDLight"})
    service->addAction(Action(name));
  QMenu* help = menuBar()->addMenu("&Помощь");
  help->addAction("&О программе...", this, [this] { showAbout(); });
}

void TMainForm::buildStatusBar() {
  // Minimum widths for the four panels; only panel 1 stretches, and panels 0 and 2 are centred.
  const int widths[4] = {25, 300, 170, 200};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setMinimumWidth(widths[i]);
    if (i == 0 || i == 2) panels_[i]->setAlignment(Qt::AlignCenter);
    statusBar()->addWidget(panels_[i], i == 1 ? 1 : 0);
  }
  // Events on panel 0 go through the window's eventFilter.
  panels_[0]->installEventFilter(this);
  // The long part of every hint goes to panel 1.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& m) {
    // An empty message, as when a hint is cleared, leaves panel 1 showing its last text.
    if (!m.isEmpty()) panels_[1]->setText(m);
  });
}

void TMainForm::buildMacroMenu() {
  mnuMacros->clear();
  // Only files in the current working directory are listed, and the list is rebuilt from scratch
  // each time.
  const QStringList files = QDir::current().entryList(QDir::Files);
  for (const QString& f : files) {
    if (!IsMacroFileName(f.toStdString())) continue;
    // The caption is the text before the first '.', so "day.run.qlm" shows as "day".
    const QString caption = f.section('.', 0, 0);
    QString shown = caption;
    // A literal '&' is doubled so it is shown as written; the leading '&' makes the first
    // character the item's mnemonic.
    shown.replace("&", "&&");
    mnuMacros->addAction("&" + shown, this, [this, f] {
      try {
        // The macro menu waits while a macro runs: starting another would corrupt its state.
        if (MacroRunning()) throw std::runtime_error("Макрокоманда уже выполняется");
        // lastMacro_ is set before the run so Ctrl+L repeats this macro. Items here are not
        // registered actions, so errors go to ShowError rather than to a tag.
        lastMacro_ = MenuMacroFile(f.toStdString());
        runMenuMacro(lastMacro_);
      } catch (const std::exception& e) {
        ShowError(e.what());
      }
    });
  }
  // The whole menu is hidden when the folder has no macro files.
  mnuMacros->menuAction()->setVisible(!mnuMacros->isEmpty());
}

