/*
 * Holds the numbers of a loop range with a tick each; Fill rebuilds the rows all ticked, and
 * Checked returns the ticked numbers in row order.
 */
#include "LoopChoice.h"

#include <cstdlib>

bool TLoopChoice::Fill(int from, int to) {
  if (std::abs(to - from) > 255) return false;
  from_ = from;
  to_ = to;
  items_.clear();
  const int step = to >= from ? 1 : -1;
  for (int n = from;; n += step) {
    items_.emplace_back(n, true);
    // Stopping on equality makes from == to give one row.
    if (n == to) break;
  }
  return true;
}

void TLoopChoice::CheckAll(bool on) {
  for (auto& item : items_) item.second = on;
}

std::vector<int> TLoopChoice::Checked() const {
  std::vector<int> numbers;
  for (const auto& [n, on] : items_)
    if (on) numbers.push_back(n);
  return numbers;
}
