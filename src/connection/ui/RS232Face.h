#pragma once
// A meter on an RS232 line, or an interface converter that behaves like one.
#include "ComFace.h"

class TRS232Face final : public TComFace {
  Q_OBJECT
 public:
  TRS232Face(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent);
  QString PageCaption() const override { return "RS232"; }
};
