#pragma once
// What the loop dialog holds for one ForConnection argument: the range and which of its
// numbers are ticked. The window keeps one per argument text, so each loop of a macro
// remembers its own choice between passes and macros.
#include <string>
#include <utility>
#include <vector>

class TLoopChoice {
 public:
  TLoopChoice() = default;
  TLoopChoice(int from, int to) { Fill(from, to); }

  // Every number from "from" to "to" (counting down when "to" is smaller), all ticked;
  // false and nothing changed when the range spans more than 255.
  bool Fill(int from, int to);
  void SetChecked(std::size_t row, bool on) { items_.at(row).second = on; }
  void CheckAll(bool on);

  int From() const { return from_; }
  int To() const { return to_; }
  const std::vector<std::pair<int, bool>>& Items() const { return items_; }
  std::vector<int> Checked() const;

 private:
  int from_ = 0, to_ = 0;
  std::vector<std::pair<int, bool>> items_;
};
