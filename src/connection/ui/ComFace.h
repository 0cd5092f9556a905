#pragma once
// The page of a local serial line (and of a bench place, which is described like one):
// port, line settings, timeouts and echo. The variants show or lock what their port
// type allows.
#include <QStringList>

#include "PortFace.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

class TComFace : public TPortFace {
  Q_OBJECT
 public:
  // ports: the "COM" + n names present on the machine, shared by all pages.
  TComFace(std::uint8_t portType, const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);

  virtual TSerialParams Defaults() const { return SerialPanelDefaults(PortType()); }
  std::string ParamsText() const override;
  void StoreEdits() override;
  const TSerialParams& Params() const { return record_; }

 protected:
  void ShowTimeouts(bool answer, bool interval);
  void HideEcho();
  void HideHandshake();
  // Line settings fixed by the port type: shown, but not to be changed.
  void FixLineSettings();
  // A bench place is a number, not a device of this machine.
  void MakePortEditable();

 private:
  void fill(const QStringList& ports);
  QComboBox* list(const char* name, const QStringList& items);

  TSerialParams record_;
  QFormLayout* form_;
  QComboBox* cbPort_;
  QComboBox* cbBaudRate_;
  QComboBox* cbParity_;
  QComboBox* cbStopBits_;
  QComboBox* cbFlowControl_;
  QLineEdit* eAnswerTimeout_;
  QLineEdit* eInterval_;
  QCheckBox* chkEcho_;
};
