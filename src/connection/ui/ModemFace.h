#pragma once
// A remote meter behind a dial-up or GSM modem: what to dial, through which local
// port, how the modem is prepared and how long the call is held.
#include <QStringList>

#include "PortFace.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TModemFace final : public TPortFace {
  Q_OBJECT
 public:
  TModemFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "Модем"; }
  std::string ParamsText() const override { return FormatModemPrm(prm_); }
  void StoreEdits() override;

 private:
  void fill(const QStringList& ports);

  TModemPrm prm_;
  QLineEdit* edTelNumber;
  QComboBox* cbTypeDial;
  QComboBox* cbNumPort;
  QLineEdit* edInitString;
  QLineEdit* edWaitConnect;
  QLineEdit* eTimeout;
  QComboBox* cbBaudrate;
  QCheckBox* useRLSD;
};
