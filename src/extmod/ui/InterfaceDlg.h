#pragma once
// "Интерфейс счетчика" / "Интерфейс модуля": the serial interface of the slot in the meter,
// or the module's own, shown from and edited into one InterfaceDialogModel. The dialog
// reads by itself half a second after it shows.
#include <QDialog>
#include <functional>
#include <string>

#include "Device.h"
#include "InterfaceDialog.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QTimer;

class TInterfaceDlg : public QDialog {
  Q_OBJECT
 public:
  // channel: the extension dialog's channel number, copied; slot 2 or 3; side 0 meter,
  // 1 module. connectionText gives the main window's current connection entry.
  TInterfaceDlg(QWidget* owner, TDevice& device, std::function<std::string()> connectionText, int channel,
                int slot, int side);

  const extmod::InterfaceDialogModel& Model() const { return model_; }

  void ReadBtnClick();
  void WriteBtnClick();

  // Closing (Отмена, the close box, Escape) while a read runs stops the read and closes
  // once the link is routed back and closed; while a write runs, once it has ended.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Timer1Timer();
  void listChosen(QComboBox* box);
  // Runs one operation with the group and the buttons disabled, shows the model after it
  // whatever it ended with, then its error.
  void runOperation(const std::function<void()>& body, bool stopsOnClose);
  void showModel();

  TDevice& device_;
  std::function<std::string()> connectionText_;
  extmod::InterfaceDialogModel model_;
  bool busy_ = false;
  bool stopsOnClose_ = false;
  bool closeRequested_ = false;
  bool firstShow_ = true;

  QGroupBox* gbInterface = nullptr;
  QComboBox *cbInterface1 = nullptr, *cbBaud1 = nullptr, *cbStop1 = nullptr, *cbParity1 = nullptr;
  QPushButton *ReadBtn = nullptr, *WriteBtn = nullptr, *CloseBtn = nullptr;
  QTimer* Timer1 = nullptr;
};
