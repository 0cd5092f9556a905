/*
 * A serial page with its line settings fixed, both timeouts shown and the echo setting hidden.
 */
#include "OptoFace.h"

TOptoFace::TOptoFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TComFace(kPortOpto, settings, ports, parent) {
  setObjectName("OptoFace");
  FixLineSettings();
  ShowTimeouts(true, true);
  HideEcho();
}
