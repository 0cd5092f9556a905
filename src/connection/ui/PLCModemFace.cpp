/*
 * A serial page for the power-line modem type, with both timeouts shown and the echo setting kept.
 */
#include "PLCModemFace.h"

TPLCModemFace::TPLCModemFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TComFace(kPortPLCModem, settings, ports, parent) {
  setObjectName("PLCModemFace");
  ShowTimeouts(true, true);
}
