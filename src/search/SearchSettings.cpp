/*
 * Reads and writes the search's four values in the settings file's config section. On load, a
 * missing key keeps the struct's default, and both numbers are held to 0..their maximum.
 */
#include "SearchSettings.h"

#include <algorithm>

#include "IniFile.h"

namespace {

constexpr const char* kSection = "config";

int clamped(const TIniFile& ini, const char* key, int def, int max) {
  // Clamped as long long before the cast, so a stored -5 becomes 0 and a timeout of 7000 becomes
  // 5000.
  return static_cast<int>(std::clamp<long long>(ini.readInteger(kSection, key, def), 0, max));
}

}  // namespace

TSearchSettings LoadSearchSettings(const TIniFile& ini) {
  TSearchSettings s;
  s.low = ini.readString(kSection, "FindCC_LoSN", s.low);
  s.high = ini.readString(kSection, "FindCC_HiSN", s.high);
  s.wantedCount = clamped(ini, "FindCC_CntNode", s.wantedCount, kMaxWantedCount);
  s.probeTimeoutMs = clamped(ini, "FindCC_TmOut", s.probeTimeoutMs, kMaxProbeTimeoutMs);
  return s;
}

void SaveSearchSettings(TIniFile& ini, const TSearchSettings& s) {
  ini.writeString(kSection, "FindCC_LoSN", s.low);
  ini.writeString(kSection, "FindCC_HiSN", s.high);
  ini.writeInteger(kSection, "FindCC_CntNode", s.wantedCount);
  ini.writeInteger(kSection, "FindCC_TmOut", s.probeTimeoutMs);
}
