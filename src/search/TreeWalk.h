#pragma once
// The search's walk over the tree of serial-number masks. It probes one position at a
// time from the low bound's character to the high bound's; when several meters answer
// a mask it goes one position deeper, when one answers it lists that meter and the
// subtree is done, and when a position is exhausted it steps back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Probe.h"
#include "SerialMask.h"

enum class WalkEnd { Complete, CountReached, Cancelled };

struct TWalkProgress {
  std::uint32_t value = 0;
  std::uint32_t maximum = 0;
  std::string mask;      // the mask about to be probed
  int probesLeft = 0;    // masks still due at the current positions if no further collision
};

struct TWalkCallbacks {
  std::function<TProbeAnswer(const std::string& mask)> probe;
  std::function<bool()> cancelled;                          // checked before every probe
  std::function<void(const TWalkProgress&)> progress;       // before every probe
  std::function<void(const std::string& serial)> found;     // the moment a meter is listed
  std::function<void(const TProbeAnswer&)> probed;          // after every probe
};

class TTreeWalk {
 public:
  // wantedCount 0: no limit.
  TTreeWalk(TSearchBounds bounds, int wantedCount);

  WalkEnd Run(const TWalkCallbacks& callbacks);

  const std::vector<std::string>& Found() const { return found_; }
  const std::string& Mask() const { return mask_; }
  int Probes() const { return probes_; }
  // The progress bar's range: the wanted count, else the largest mask number.
  std::uint32_t ProgressMaximum() const;

 private:
  bool stepToNextMask();
  TWalkProgress progressNow() const;

  TSearchBounds bounds_;
  int wanted_;
  std::string mask_ = kAllAny;
  int k_ = 1;
  bool lastFoundOne_ = false;
  int probes_ = 0;
  std::vector<std::string> found_;
};
