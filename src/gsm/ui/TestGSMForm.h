#pragma once
// The GSM test window: what the module is doing, live, while the page polls its state
// blocks. It only shows what GsmTestPoll computed and records the person's requests;
// the loop itself runs in RunGsmTestWindow.
#include <QDialog>
#include <functional>

#include "GsmTestPoll.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TTestGSMForm;
// The main window's floating hint: shows text near the mouse for as long as it stays over
// the control; an empty text hides it at once.
using FloatingHint = std::function<void(const QString& text, QWidget* control)>;
gsm::GsmOutcome RunGsmTestWindow(QWidget* owner, TDevice& device, bool macroRunning, FloatingHint hint = {});

class TTestGSMForm final : public QDialog, public gsm::GsmTestScreen {
  Q_OBJECT
  friend gsm::GsmOutcome RunGsmTestWindow(QWidget*, TDevice&, bool, FloatingHint);

 public:
  explicit TTestGSMForm(QWidget* owner = nullptr, FloatingHint hint = {});

  // gsm::GsmTestScreen
  void Show(const gsm::GsmTestView& view) override;
  std::optional<gsm::InfoItem> InfoShown() const override;
  void ProcessEvents() override;
  bool CloseRequested() const override { return closeRequested_; }
  bool TakeRestartRequest() override;
  void Dismiss() override { hide(); }

  // The modem information the "CSD" panel reveals with Ctrl+Alt.
  const QString& CsdHint() const { return csdHint_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape must not close it: the loop ends only with "Ввод".
  void reject() override {}

 private:
  void OkBtnClick();
  void NeedResetBtnClick();
  void InfoBtnClick();
  void cbInfoChange();
  void CSDPanelMouseMove(Qt::KeyboardModifiers modifiers);
  void FormShow();

  QLineEdit* edit(const char* name, int x, int y, int width, bool readOnly = true);
  QLabel* indicator(const char* name, const char* caption, int x, int y, int width);

  QLineEdit *ProfileEdit, *ProfileDescEdit, *CurKodEdit, *CurDescrEdit, *TestKodEdit, *TestDescrEdit;
  QLineEdit *SyncKodEdit, *SyncDescEdit, *SuccessSyncKodEdit, *SuccessSyncDescEdit, *SuccessTimeEdit;
  QFrame* StatPanel;
  QLabel *CSDPanel, *TCPPanel, *SMSPanel, *NTPPanel, *SendPanel;
  QPushButton *OkBtn, *NeedResetBtn;
  QToolButton* InfoBtn;
  QComboBox* cbInfo;
  QLineEdit* InfoEdit;

  FloatingHint floatingHint_;
  QString csdHint_;
  bool closeRequested_ = false;
  bool restartRequested_ = false;
  int normalHeight_ = 0;
};

// Opens the test window over owner and polls the module until "Ввод" is pressed; the
// window is gone when this returns or throws. Reads the meter's kind and firmware
// first: a two-slot meter gets the message pointing to the module dialog and no window.
// macroRunning silences the "not supported" warning; hint shows the modem information of
// the "CSD" panel (without one, a tool tip does). Runs on the interface thread
// inside the guarded runner, with the connection open; failures other than the meter
// lacking the module parameter are thrown for the runner to report.
gsm::GsmOutcome RunGsmTestWindow(QWidget* owner, TDevice& device, bool macroRunning, FloatingHint hint);
