/*
 * Keeps separate counts and millisecond totals for answered and silent probes, and turns them into
 * a time-left estimate and the status text. Record feeds the totals. SilentMs falls back to the
 * timeout and AnsweredMs to SilentMs until something is measured. EstimateLeftMs weighs the two by
 * the answered share so far.
 */
#include "ProbeTiming.h"

#include <cmath>
#include <cstdio>

void TProbeTiming::Record(bool answered, std::int64_t ms) {
  if (ms < 0) ms = 0;
  if (answered) {
    ++answered_;
    answeredTotalMs_ += ms;
  } else {
    ++silent_;
    silentTotalMs_ += ms;
  }
}

double TProbeTiming::SilentMs() const {
  return silent_ > 0 ? static_cast<double>(silentTotalMs_) / silent_ : timeoutMs_;
}

double TProbeTiming::AnsweredMs() const {
  return answered_ > 0 ? static_cast<double>(answeredTotalMs_) / answered_ : SilentMs();
}

std::int64_t TProbeTiming::EstimateLeftMs(int probesLeft) const {
  if (probesLeft <= 0) return 0;
  const int n = Probes();
  const double answeredShare = n > 0 ? static_cast<double>(answered_) / n : 0.0;
  // Ten probes with two answered at 40 ms and eight silent at 300 ms give 0.8*300 + 0.2*40 = 248
  // ms per probe, so 5 left is 1240.
  const double perProbe = (1.0 - answeredShare) * SilentMs() + answeredShare * AnsweredMs();
  return static_cast<std::int64_t>(std::llround(perProbe * probesLeft));
}

std::string ProbeStatusText(int probes, std::int64_t leftMs) {
  // Rounded up to whole seconds: 1001 ms shows 0:02, and 3725000 ms shows 1:02:05.
  const std::int64_t seconds = (leftMs + 999) / 1000;
  char text[96];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "Запросов: %d, осталось около %lld:%02lld:%02lld", probes,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "Запросов: %d, осталось около %lld:%02lld", probes,
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string ProbeCountText(int probes) { return "Запросов: " + std::to_string(probes); }
