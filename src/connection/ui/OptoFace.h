#pragma once
// The optical probe: its line settings are those of the probe itself, only the port and the
// timeouts are the user's.
#include "ComFace.h"

class TOptoFace final : public TComFace {
  Q_OBJECT
 public:
  TOptoFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "Опто"; }
};
