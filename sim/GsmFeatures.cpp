#include "GsmFeatures.h"

namespace sim {

int meterKind(std::uint16_t typeCode, bool readable) {
  if (!readable) return 100;
  switch (typeCode) {
    case 0x0101: return 1;
    case 0x0102: return 2;
    case 0x0103: return 3;
    case 0x0104: return 4;
    case 0x0106: return 5;
    case 0x0107: return 6;
    case 0x0003: return 7;
    default: return 100;
  }
}

// Kind 7 counts its firmware from 1.00 again, so it gets its own thresholds or none.
TGsmFeatures gsmFeatures(int kind, int firmware) {
  const bool k7 = kind == 7;
  TGsmFeatures f;
  f.timersAndServer = k7 || firmware > 350;
  f.timeSync = k7 || firmware > 356;
  f.modelCheck = k7 ? firmware > 103 : firmware > 365;
  f.radio = k7 ? firmware > 105 : firmware > 370;
  f.stateAndRestart = k7 || firmware > 359;
  return f;
}

}  // namespace sim
