#pragma once
// The search's parameters as the settings file keeps them (section "config"), shared by
// the dialog and meterctl.
#include <string>

class TIniFile;

inline constexpr int kMaxWantedCount = 10000;
inline constexpr int kMaxProbeTimeoutMs = 5000;
inline constexpr int kProbeTimeoutStepMs = 100;

struct TSearchSettings {
  std::string low = "00000000";
  std::string high = "99999999";
  int wantedCount = 0;        // 0..10000, 0 = every meter in the range
  int probeTimeoutMs = 300;   // 0..5000
};

// Missing keys keep their defaults; numbers are held to their ranges, as the dialog's
// up-down controls hold them.
TSearchSettings LoadSearchSettings(const TIniFile& ini);
// Throws std::runtime_error naming the file when it cannot be written.
void SaveSearchSettings(TIniFile& ini, const TSearchSettings& settings);
