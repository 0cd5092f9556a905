#include "RS485Face.h"

TRS485Face::TRS485Face(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TComFace(kPortRS485, settings, ports, parent) {
  setObjectName("RS485Face");
  ShowTimeouts(true, true);
  HideEcho();
}
