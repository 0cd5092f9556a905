/*
 * Serial page for the CLOU port type. The port is typed by hand, only the answer timeout is shown,
 * and handshake and echo are hidden.
 */
#include "ClouSocketFace.h"

TClouSocketFace::TClouSocketFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TComFace(kPortClou, settings, ports, parent) {
  setObjectName("ClouSocketFace");
  MakePortEditable();
  ShowTimeouts(true, false);
  HideHandshake();
  HideEcho();
}
