#include "TreeWalk.h"

namespace {

constexpr std::uint32_t kMaskProgressMaximum = 99999999;

}  // namespace

TTreeWalk::TTreeWalk(TSearchBounds bounds, int wantedCount) : bounds_(std::move(bounds)), wanted_(wantedCount) {}

std::uint32_t TTreeWalk::ProgressMaximum() const {
  return wanted_ > 0 ? static_cast<std::uint32_t>(wanted_) : kMaskProgressMaximum;
}

// Moves the mask on to the next one to probe; false when the walk has covered the
// range. A position that cannot move is set back to "?" and the one before it moves
// instead, so every probe after a step back is at a new mask.
bool TTreeWalk::stepToNextMask() {
  while (!Advance(mask_, k_, bounds_)) {
    mask_[static_cast<std::size_t>(k_ - 1)] = kAnyChar;
    if (--k_ == 0) return false;
  }
  return true;
}

TWalkProgress TTreeWalk::progressNow() const {
  TWalkProgress p;
  p.maximum = ProgressMaximum();
  p.value = wanted_ > 0 ? static_cast<std::uint32_t>(found_.size() + 1) : MaskProgress(mask_);
  p.mask = mask_;
  for (int k = 1; k <= k_; ++k) p.probesLeft += StepsLeft(mask_, k, bounds_);
  return p;
}

WalkEnd TTreeWalk::Run(const TWalkCallbacks& cb) {
  found_.clear();
  mask_ = kAllAny;
  k_ = 1;
  lastFoundOne_ = false;
  probes_ = 0;
  const std::string lastTopMask = bounds_.high.substr(0, 1) + std::string(kSerialLength - 1, kAnyChar);
  for (;;) {
    if (mask_ == lastTopMask && lastFoundOne_) return WalkEnd::Complete;
    if (wanted_ > 0 && static_cast<int>(found_.size()) >= wanted_) return WalkEnd::CountReached;
    if (!stepToNextMask()) return WalkEnd::Complete;
    if (cb.progress) cb.progress(progressNow());
    if (cb.cancelled && cb.cancelled()) return WalkEnd::Cancelled;
    const TProbeAnswer answer = cb.probe(mask_);
    ++probes_;
    lastFoundOne_ = answer.result == ProbeResult::OneMeter;
    if (cb.probed) cb.probed(answer);
    if (answer.result == ProbeResult::OneMeter) {
      found_.push_back(answer.serial);
      if (cb.found) cb.found(answer.serial);
      // That subtree is finished: everything after position k goes back to "?".
      for (int i = k_; i < kSerialLength; ++i) mask_[static_cast<std::size_t>(i)] = kAnyChar;
    } else if (answer.result == ProbeResult::SeveralMeters && k_ < kSerialLength) {
      ++k_;
    }
  }
}
