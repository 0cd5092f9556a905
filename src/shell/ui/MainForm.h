#pragma once
// The main window: the connection list, Read/Auto/Write, the configuration pages, the
// macro menu and the service commands, all as actions that macros run by name.
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ConnectionList.h"
#include "Device.h"
#include "LoopChoice.h"
#include "MacroEngine.h"
#include "ServiceCommands.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class TFrameBase;
class TTrafficMonitorForm;
namespace extmod {
struct MeterModules;
}

class TMainForm : public QMainWindow, public TMacroHost {
  Q_OBJECT
 public:
  // batch: no window is shown, the loop dialog's current choice is taken as it is.
  TMainForm(TDevice& device, int phase, bool batch = false, int testTimeoutSeconds = 300);
  ~TMainForm() override;

  // 0 on success, -1 on failure (shown with ShowError). needsPage: page operations
  // cannot run without a page; the meter service commands can.
  int RunGuarded(const std::function<void()>& operation, bool needsPage = true);

  // Runs a macro file: true when it ran to its end. Errors are shown with ShowError.
  bool RunMacroFile(const std::string& fileName);
  bool MacroRunning() const { return engine_.MacroRunning(); }
  bool ExecuteCommand(const std::string& name) { return engine_.ExecuteCommand(name); }

  // TMacroHost
  std::optional<int> RunAction(const std::string& name) override;
  TConnectionList& Connections() override { return connections_; }
  bool LoopNumbersAreChosen() override;
  std::optional<std::vector<int>> ChooseLoopNumbers(const std::string& argument, int from, int to, bool show) override;
  void ConnectionsChanged() override;

  QAction* Action(const std::string& name) const;
  QLineEdit* AddressEdit() const { return eNetAdr; }
  QComboBox* ConnectionBox() const { return cbConnection; }
  QLabel* StatusPanel(int i) const { return panels_[i]; }
  int HoldSeconds() const { return holdSeconds_; }
  bool ActionsLocked() const { return locked_; }
  const TMeterIdentity& Identity() const { return identity_; }

  // A hint that stays while the mouse is over its control (the GSM test window uses it).
  void ShowFloatingHint(const QString& text, QWidget* control);
  void HideFloatingHint();

  // The macro named on the command line runs on the first tick of the connect timer;
  // the program then ends with its result.
  void SetMacroAtStart(const std::string& fileName) { macroAtStart_ = fileName; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The Tab key goes to the current page first.
  bool focusNextPrevChild(bool next) override;

 private:
  void buildActions();
  QAction* addAction(const std::string& name, const QString& caption, const QString& category,
                     std::function<void()> run, const QKeySequence& shortcut = {});
  void buildTopBar();
  void buildMenus();
  void buildStatusBar();
  void loadConnections();
  void refreshConnectionBox();
  void selectionStep(int index);
  void setAddressText(const QString& text);
  // The error text as shown: unattended, it names the connection it happened on.
  std::string errorText(const std::string& text) const;
  void reportError(const std::string& text) const;
  // "Чтение завершено 12:03:41" and the like in the status bar.
  void reportDone(const QString& what);
  // The selected connection's description; with none selected, an error that says how to
  // get one.
  std::string connectionToUse() const;
  // Commands that need a person stop an unattended run with a message.
  void refuseUnattended(const std::string& command) const;
  // While a command or a macro runs, the person's clicks and keys in this window.
  bool swallowsUserInput(QObject* watched, QEvent* event) const;
  bool takesShortcutFromEdit(QEvent* event) const;
  void raiseWaitWindow() const;
  // Without a saved placement: as large as the page wants, as far as the screen allows.
  void fitToPage();
  void restorePlacement();
  void triggerFromControl(const std::string& name);
  void pageOperation(const std::string& name, void (TFrameBase::*op)());
  void connectTick();
  void pollTick();
  void autoToggled(bool down);
  void addConnection();
  void editConnection();
  void deleteConnection();
  void addressEdited(const QString& text);
  void showStatistics();
  void showAbout();
  // "Обмен с прибором": opens the traffic monitor, or brings it to the front.
  void showTrafficMonitor();
  void connectClicked();
  void disconnectClicked();
  void runServiceCommand(const std::string& name, const std::function<void()>& command);
  void readHash();
  // "Конфигурация модуля расширения...", and SetExtMod(FILE[;SLOT]) in macros.
  void setExtMod();
  void warnAndStop(const char* text);
  void openGsmPageForModule();
  int askModuleSlot(const extmod::MeterModules& modules);
  void openModuleDialog(const extmod::MeterModules& modules, int slot);
  void provisionExtMod(const std::string& argument);
  // SaveGsm / LoadGsm: the GSM page's settings file, chosen in a dialog or named by the macro.
  void gsmSettingsFile(const std::string& command);
  void buildMacroMenu();
  void runMenuMacro(const std::string& fileName);
  TFrameBase* currentPage() const;
  void setLocked(bool locked);

  TDevice& device_;
  bool batch_;
  int testTimeoutSeconds_;
  TConnectionList connections_;
  TMacroEngine engine_{*this};
  std::map<std::string, TLoopChoice> loopChoices_;
  std::map<std::string, QAction*> actions_;
  QComboBox* cbConnection = nullptr;
  QLineEdit* eNetAdr = nullptr;
  QToolButton* sbConnect = nullptr;
  QToolButton* sbDisconnect = nullptr;
  QToolButton* sbAuto = nullptr;
  QLabel* lbConnect = nullptr;
  QTabWidget* PageControl = nullptr;
  QMenu* mnuMacros = nullptr;
  QMenu* autoIntervals_ = nullptr;
  QLabel* panels_[4] = {};
  QTimer* Timer = nullptr;
  QTimer* ConnectTimer = nullptr;
  QTimer* RegTimer = nullptr;
  QWidget* hintControl_ = nullptr;
  int holdSeconds_ = 0;
  int busyPageIndex_ = -1;
  bool locked_ = false;
  bool fromMacro_ = false;     // the running action was triggered by the macro
  bool macroTrigger_ = false;  // the next trigger is the macro's own
  std::string lastMacro_;
  std::string macroAtStart_;
  int transitNumber_ = 0;
  TMeterIdentity identity_;
  bool updatingAddress_ = false;
  TTrafficMonitorForm* monitor_ = nullptr;
};
