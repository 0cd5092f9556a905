#include "RS232Face.h"

TRS232Face::TRS232Face(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TComFace(kPortRS232, settings, ports, parent) {
  setObjectName("RS232Face");
  ShowTimeouts(true, true);
}
