#pragma once
// A place of a CLOU test bench: the port field names the place, the line settings are those the
// bench server sets up for the meter there.
#include "ComFace.h"

class TClouSocketFace final : public TComFace {
  Q_OBJECT
 public:
  TClouSocketFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "CLOU"; }
};
