#pragma once
// An RS485 bus: the converter's driver swallows the echo, so there is no echo setting.
#include "ComFace.h"

class TRS485Face final : public TComFace {
  Q_OBJECT
 public:
  TRS485Face(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "RS485"; }
};
