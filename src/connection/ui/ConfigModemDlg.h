#pragma once
// "Конфигурирование модема ": prepares a modem on a serial port of the computer as the
// computer's modem or the meter's, from a type of modems.cfg. The controls show the
// dialog's model and send every edit to it; "Ввод" runs the configuration, and while it
// runs nothing closes the dialog.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "ModemConfigModel.h"

class QComboBox;
class QLabel;
class QPushButton;

class TConfigModemDlg final : public QDialog {
  Q_OBJECT
 public:
  // releaseLink: before each run, the main window lets go of a link it holds open (a
  // modem on the same port would otherwise keep the port from opening).
  // modemsPath: modems.cfg, next to the program unless a test says otherwise.
  explicit TConfigModemDlg(QWidget* parent, std::function<void()> releaseLink = {},
                           const std::string& modemsPath = "");

  const TModemConfigModel& Model() const { return model_; }
  bool Running() const { return running_; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void OKBtnClick();
  void cbTypeModemsChange(int index);
  void cbPlaceConnectChange(int index);
  void cbNumPortChange(int index);
  void cbBaudRateEdited(const QString& text);
  void cbNumRingsChange(int index);

 private:
  void showModel();
  void setRunning(bool running);

  TModemConfigModel model_;
  std::function<void()> releaseLink_;
  QComboBox* cbNumPort_;
  QComboBox* cbTypeModems_;
  QComboBox* cbPlaceConnect_;
  QLabel* lbForSpeed_;
  QComboBox* cbBaudRate_;
  QLabel* lbForNumRing_;
  QComboBox* cbNumRings_;
  QPushButton* OKBtn_;
  QPushButton* CancelBtn_;
  bool running_ = false;
  bool showing_ = false;  // the controls are being set from the model
};

// Shows the dialog modally; true when it configured a modem.
bool RunConfigModemDialog(QWidget* parent, std::function<void()> releaseLink);
