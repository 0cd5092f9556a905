#pragma once
// The extension module dialog: one page per module kind over one ExtModModel. Every
// control is bound to a model field; an edit goes into the model through its field rule
// and showModel() then puts the whole model back on the widgets. Read, Write, Save and
// Load are the model's operations; the dialog only shows what they leave behind.
#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Device.h"
#include "ExtModModel.h"
#include "ModuleStateView.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class TIndicatorShape;

class TDlgExtModConfig : public QDialog, private extmod::TStateViewScreen {
  Q_OBJECT
 public:
  // connectionText gives the main window's current connection entry at the moment an
  // operation starts. Throws when the descriptor names a module code the dialog does
  // not know (nothing is shown then).
  TDlgExtModConfig(QWidget* owner, TDevice& device, std::function<std::string()> connectionText,
                   const extmod::DialogInputs& inputs);

  const extmod::ExtModModel& Model() const { return model_; }

  // Stands in for the file dialogs when set (tests): called with true for saving,
  // returns the chosen path, empty for "cancelled".
  static std::function<QString(bool save)> fileDialogHook;

  void ReadBtnClick();
  void WriteBtnClick();
  void SaveMenuClick();
  void LoadMenuClick();
  // The serial interface of the slot in the meter, and the module's own (GSM page).
  void MeterPortBtnClick();
  void ModPortBtnClick();
  void StateBtnClick();
  void ResetBtnClick();
  void SyncTimeBtnClick();
  void PasswordBtnClick();

  // "Отмена", Escape and the close box: while the state view runs the dialog first stops
  // it and closes once the view has ended and the link is closed.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A deleteLater() that arrives while an operation runs from one of the dialog's
  // handlers waits until the operation has returned.
  bool event(QEvent* event) override;

 private:
  // Building (DlgExtModConfigLayout.cpp).
  void buildTopPanel(QWidget* panel);
  void buildBottomPanel(QWidget* panel);
  QWidget* buildSerialPage();
  QWidget* buildGsmPage();
  QWidget* buildEthernetPage();
  QWidget* buildWifiPage();
  QWidget* buildNbIotPage();
  QGroupBox* buildInterfaceGroup(int group);
  QGroupBox* buildGsmModes();
  QGroupBox* buildGsmInternet();
  QGroupBox* buildGsmAddresses();
  QGroupBox* buildWifiJap();
  QGroupBox* buildWifiSap();
  QGroupBox* buildWifiServer();
  QGroupBox* buildGsmState();
  QGroupBox* buildCurrentParameters(bool jap);
  void addressRow(QGridLayout* grid, int& row, extmod::Field field, const char* name, const char* caption,
                  std::vector<QLabel*>& captions);
  QGroupBox* buildWifiLinks();
  void setUpForModule();
  static void fitToCaption(QPushButton* button);

  // Bound controls: each is the screen of one model field.
  QLineEdit* edit(extmod::Field field, const char* name, int maxLength = 32767);
  QCheckBox* checkBox(extmod::Field field, const char* name, const char* caption);
  QRadioButton* radio(extmod::Field field, const char* name, const char* caption);
  QComboBox* list(extmod::Field field, const char* name, std::initializer_list<const char*> items);
  void bind(extmod::Field field, QWidget* widget);

  // Handlers.
  void fieldEdited(extmod::Field field);
  void CloseBtnClick();
  void Timer1Timer();
  void ConfPopup(const QPoint& at);
  void BottomPanelResize();
  void cbInfoChange();

  // The state view's screen: the loop shows the model and lets the person's clicks in.
  void Show() override { showModel(); }
  void ProcessEvents() override;
  void showStateView();
  // Closing or deleting asked for while an operation ran: done once it has returned.
  void finishPendingClose();

  // Runs one step on the model (a device operation with the controls disabled), shows
  // the model after it whatever it ended with, then the error, focusing the field a
  // validation names.
  void runShowing(const std::function<void()>& body, bool deviceOperation);
  void focusField(extmod::Field field);
  QString chooseFile(bool save);
  void showModel();
  bool fieldEnabled(extmod::Field field) const;

  TDevice& device_;
  std::function<std::string()> connectionText_;
  extmod::ExtModModel model_;
  bool busy_ = false;
  bool operationRan_ = false;  // Read waits for the first read, which the timer starts
  bool firstShow_ = true;
  bool closeAfterView_ = false;
  bool deleteAfterOperation_ = false;

  std::array<QWidget*, static_cast<std::size_t>(extmod::Field::Count)> bound_{};

  QWidget* TopPanel = nullptr;
  QLineEdit *KodEdit = nullptr, *TypeEdit = nullptr, *ModEdit = nullptr;
  QLabel* ModLabel = nullptr;
  QPushButton* StateBtn = nullptr;
  QLabel* ShowLabel = nullptr;
  QPushButton *PasswordBtn = nullptr, *ResetBtn = nullptr, *ModPortBtn = nullptr, *MeterPortBtn = nullptr;
  QPushButton* SyncTimeBtn = nullptr;
  QWidget* PageControl = nullptr;  // holds the five pages, one of them shown
  std::array<QWidget*, 5> TabSheets{};  // Mod1TabSheet .. Mod5TabSheet
  QGroupBox *gbInterface1 = nullptr, *gbInterface2 = nullptr;
  QGroupBox* gbGsmState = nullptr;
  QRadioButton* rbManualIPSAP = nullptr;
  TIndicatorShape *CsdShape = nullptr, *TcpShape = nullptr, *NtpShape = nullptr;
  TIndicatorShape* LinkShape = nullptr;
  std::array<TIndicatorShape*, 4> LinkShapes{};  // Link1Shape .. Link4Shape
  QLineEdit *GsmStateEdit = nullptr, *NtpStateEdit = nullptr, *NtpLastStateEdit = nullptr, *InfoEdit = nullptr;
  QComboBox* cbInfo = nullptr;
  TIndicatorShape *WIFIShape = nullptr, *JAPShape = nullptr, *SAPShape = nullptr;
  std::array<TIndicatorShape*, 5> WifiLinkShapes{};  // Link01Shape .. Link05Shape
  QGroupBox *LinkWIFIPanel = nullptr, *JAPSetupPanel = nullptr, *SAPSetupPanel = nullptr;
  QStackedWidget *JAPStack = nullptr, *SAPStack = nullptr;  // address settings / current parameters
  std::array<QLineEdit*, 4> JAPSetupEdits{};  // JAPIPEdit, JAPMaskEdit, JAPGateEdit, JAPMacEdit
  std::array<QLineEdit*, 4> SAPSetupEdits{};  // SAPIPEdit, SAPMaskEdit, SAPGateEdit, SAPMacEdit
  QWidget* BottomPanel = nullptr;
  QPushButton *ReadBtn = nullptr, *WriteBtn = nullptr, *CloseBtn = nullptr;
  QLabel* StatusPanel = nullptr;
  QMenu* ConfPopupMenu = nullptr;
  QAction *SaveMenu = nullptr, *LoadMenu = nullptr;
  QTimer* Timer1 = nullptr;
};
