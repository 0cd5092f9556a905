#pragma once
// Every configuration page of the main window is a TFrameBase on a tab sheet. The base
// gives all pages the operations the window's actions and macros call, and tells the
// window which of its actions the page supports and shows.
#include <QFrame>
#include <QList>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class TDevice;

// What a page needs of the main window: the link it exchanges over, whether a macro
// runs (warnings stay silent then), and the window's commands by name.
struct TPageContext {
  TDevice& device;
  std::function<bool()> macroRunning;
  std::function<bool(const std::string&)> executeCommand;
  // An unattended run (--batch): no window may wait for a person.
  bool batch = false;
  // Unattended test transmission: seconds to watch the module before giving up.
  int testTimeoutSeconds = 300;
  // The main window's floating hint near the mouse, kept while the mouse stays over the
  // control; an empty text hides it at once. May be empty (no main window).
  std::function<void(const QString&, QWidget*)> showFloatingHint{};
  // The description of the selected connection, the one the next operation opens. May be
  // empty (no main window).
  std::function<std::string()> connectionText{};
};

class TFrameBase : public QFrame {
  Q_OBJECT
 public:
  using ActionEntry = std::pair<std::string, std::string>;  // action name, caption

  TFrameBase(QWidget* parent, const QList<QAction*>& windowActions, std::vector<ActionEntry> actionTable = {});

  std::set<int> Capabilities;  // 1 Read, 2 Auto, 3 Write
  std::string FilePrefix;
  // Set by an operation the person called off at its question: nothing was done, and the
  // window must not report the operation as finished.
  bool Declined = false;

  // Adjusts the window's actions to this page.
  virtual void Activate();
  virtual void Read() {}
  virtual void Auto() {}
  virtual void Write() {}
  // A page that has no such operation says so: a macro naming it must stop rather than
  // go on as if the work were done.
  virtual void SaveToFile(const std::string&) { unsupported("SaveToFile"); }
  virtual void SaveToXLS(const std::string&) { unsupported("SaveToXLS"); }
  virtual void LoadFromFile(const std::string&) { unsupported("LoadFromFile"); }
  virtual void PrintChart() { unsupported("PrintChart"); }
  virtual void PrintTable() { unsupported("PrintTable"); }
  virtual void ClearEx() { unsupported("ClearEx"); }
  virtual void Special() { unsupported("Special"); }
  virtual void Transit(int mode) { unsupported(mode == 2 ? "SetupTransit" : "SetTransit"); }
  virtual void ClickButton(const std::string&) { unsupported("ClickButton"); }
  virtual void SelectTab(const std::string&) { unsupported("SelectTab"); }
  // True when the page consumed the Tab key.
  virtual bool HandleTabKey(QWidget*) { return false; }
  virtual std::string GetTitle() { return {}; }

 protected:
  QAction* findAction(const std::string& name) const;
  [[noreturn]] static void unsupported(const std::string& command);

 private:
  QList<QAction*> actions_;
  std::vector<ActionEntry> actionTable_;
  QMenu* popup_;
};
