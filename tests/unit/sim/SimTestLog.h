#pragma once
// Collects the log lines of a peer that runs on another thread.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "SimLog.h"

namespace simtest {

class LogLines {
 public:
  sim::TLog sink() {
    return [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int count(const std::string& line) const {
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace simtest
