#pragma once
// What the rest of a search will cost, from what its probes cost so far. A silent probe
// takes the whole probe timeout, an answered one (a meter, or a collision) only the
// wire time of the two frames, so the two are measured apart.
#include <cstdint>
#include <string>

class TProbeTiming {
 public:
  // timeoutMs stands in for a silent probe until one has been measured.
  explicit TProbeTiming(int timeoutMs) : timeoutMs_(timeoutMs) {}

  void Record(bool answered, std::int64_t ms);

  int Probes() const { return silent_ + answered_; }
  int Silent() const { return silent_; }
  int Answered() const { return answered_; }
  double SilentMs() const;
  double AnsweredMs() const;

  // probesLeft masks, answered in the share seen so far.
  std::int64_t EstimateLeftMs(int probesLeft) const;

 private:
  int timeoutMs_;
  int silent_ = 0, answered_ = 0;
  std::int64_t silentTotalMs_ = 0, answeredTotalMs_ = 0;
};

// "Запросов: 37, осталось около 1:05"
std::string ProbeStatusText(int probes, std::int64_t leftMs);
// "Запросов: 72", when the search has ended.
std::string ProbeCountText(int probes);
