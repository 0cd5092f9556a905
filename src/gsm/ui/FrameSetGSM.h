#pragma once
// The configuration page of the GSM modem extension module. Every control writes
// straight into the page's model (GsmPageModel) through the edit rules; Read, Write and
// Special hand the model to TGsmExchange, and afterwards showModel puts it on the screen.
#include <QIcon>
#include <array>
#include <functional>
#include <string>

#include "FrameBase.h"
#include "GsmExchange.h"
#include "GsmPageModel.h"
#include "GsmSettings.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QVBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QToolButton;
class TSelectionGrid;

class TFrameSetGSM : public TFrameBase {
  Q_OBJECT
 public:
  TFrameSetGSM(QWidget* parent, const QList<QAction*>& windowActions, TPageContext context);

  void Read() override;
  void Write() override;
  void Special() override;

  // Opens the test window; the main window wires it when the window exists.
  std::function<void()> openTestWindow;

  const gsm::GsmSettings& Settings() const { return model_.settings; }
  int PendingCommand() const { return pendingCommand_; }
  // The selected recipient entry, the current profile of the grid.
  int CurrentProfile() const;
  const gsm::GsmPageModel& Model() const { return model_; }

  // "Сохранить настройки в файл..." and "Загрузить настройки из файла...": the page's
  // settings but the passwords in a .gsm file. Loading fills the page and sends nothing;
  // a file that does not load whole leaves the page as it was.
  void SaveSettingsFile(const std::string& path);
  void LoadSettingsFile(const std::string& path);
  // The same with the file chosen in a dialog; false when the person cancelled it.
  bool SaveSettingsWithDialog();
  bool LoadSettingsWithDialog();
  // A macro's SaveGsm: throws unless the last Read brought the settings of the meter on
  // the selected connection.
  void RequireSettingsOfSelectedConnection() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void buildTopPanel(QWidget* panel);
  QGroupBox* buildApnBox();
  QGroupBox* buildSmtpBox();
  QGroupBox* buildModesBox();
  QGroupBox* buildNtpBox();
  QWidget* buildRecipients();
  QWidget* buildAddresses();
  void placeTopBoxes(bool wide);
  void arrangeTopPanel();

  QLineEdit* textEdit(const char* name, gsm::GsmText which, int maxLength);
  QLineEdit* numberEdit(const char* name, int maxLength, const char* initial, std::function<void(QLineEdit*)> changed);
  QCheckBox* flagBox(const char* name, const char* caption, std::uint32_t bit);

  // Handlers.
  void HideShowBtnClick();
  void ScrollBoxResize();
  void cbMailToChange();
  void btnEditDstClick();
  void btnDelDstClick();
  void MailToOkBtnClick();
  void MailToCancelBtnClick();
  void cbEnableProfileClick();
  void cbServerClick();
  void ServerPortEditChange();
  void SmtpPortEditChange();
  void cbSSLChange();
  void cbShowPasswordsClick();
  void TestBtnClick();
  void SyncBtnClick();

  void storeTimer(QLineEdit* edit, int word);
  void setTextQuietly(QLineEdit* edit, const std::string& text);
  void showProfile();
  void endRecipientEditing();
  void refreshRecipients();
  void showModel();
  gsm::TGsmExchange exchange();
  std::string selectedConnection() const;

  TPageContext context_;
  gsm::GsmPageModel model_;
  int pendingCommand_ = 0;
  bool refreshing_ = false;
  // The hidden KVN and DLMS addresses: kept on the page, never sent.
  std::uint8_t netAddress_ = 0;
  std::uint16_t physicalAddress_ = 0, logicalAddress_ = 0;
  QIcon expandedImage_, collapsedImage_;

  QScrollArea* ScrollBox = nullptr;
  QWidget* MainPanel = nullptr;
  QWidget* TopPanel = nullptr;
  QWidget* TopContent = nullptr;
  QHBoxLayout* TopRow = nullptr;
  std::array<QVBoxLayout*, 3> TopColumns{};
  QGroupBox *ApnBox = nullptr, *SmtpBox = nullptr, *ModesBox = nullptr, *NtpBox = nullptr;
  int wideTop_ = -1;  // how the boxes are placed now: 1 three columns, 0 two, -1 not yet
  QLabel* lbHeader = nullptr;
  QLabel* lbReadState = nullptr;  // why the last read did not complete
  QToolButton* HideShowBtn = nullptr;
  QTabBar* ModulTab = nullptr;
  QTabBar* MeterTab = nullptr;
  QLineEdit *ApnEdit = nullptr, *ApnUserEdit = nullptr, *ApnPasswordEdit = nullptr;
  QLineEdit *SmtpServerEdit = nullptr, *SmtpUserEdit = nullptr, *SmtpPasswordEdit = nullptr;
  QLineEdit *MailFromNameEdit = nullptr, *MailFromEdit = nullptr;
  QComboBox* SmtpPortEdit = nullptr;
  QComboBox* cbSSL = nullptr;
  QCheckBox* cbShowPasswords = nullptr;
  QCheckBox *cbCSD = nullptr, *cbSMS = nullptr, *cbGPRS = nullptr, *cbROUTER = nullptr;
  QCheckBox *cbEnableModem = nullptr, *cbEnableInputSMS = nullptr, *cbEnableRouter = nullptr, *cbEnableNTP = nullptr;
  QCheckBox* cbServer = nullptr;
  QLineEdit* ServerPortEdit = nullptr;
  QLineEdit* MaxClientsEdit = nullptr;
  QComboBox *cbRadioMode = nullptr, *cbAuthMethod = nullptr;
  QLineEdit *ExchangeTimeoutEdit = nullptr, *SmsEdit = nullptr, *ServerTimeoutEdit = nullptr, *RepeatTimeoutEdit = nullptr;
  QLabel* ServerTimeoutLabel = nullptr;
  QLineEdit *NTPServerEdit = nullptr, *NTPPortEdit = nullptr, *UTCEdit = nullptr, *SyncTimeEdit = nullptr;
  QLineEdit *AboveTimeEdit = nullptr, *BelowTimeEdit = nullptr;
  QPushButton* SyncBtn = nullptr;
  QComboBox* cbMailTo = nullptr;
  QPushButton *btnEditDst = nullptr, *btnDelDst = nullptr;
  QWidget *ListButtons = nullptr, *EditorButtons = nullptr;
  QLineEdit* MailToEdit = nullptr;
  QPushButton *MailToOkBtn = nullptr, *MailToCancelBtn = nullptr;
  QCheckBox* cbEnableProfile = nullptr;
  QPushButton* TestBtn = nullptr;
  TSelectionGrid* sgParam = nullptr;
  QLineEdit *NetAdrEdit = nullptr, *FizAdrEdit = nullptr, *LogAdrEdit = nullptr;
  QWidget* MetersPanel = nullptr;
  QLineEdit* MetersEdit = nullptr;
  QPushButton* SelectMetersBtn = nullptr;
};
