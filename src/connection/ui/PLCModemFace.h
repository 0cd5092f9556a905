#pragma once
// A power-line modem on a serial port: slow, so its timeouts matter most.
#include "ComFace.h"

class TPLCModemFace final : public TComFace {
  Q_OBJECT
 public:
  TPLCModemFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "PLCМодем"; }
};
