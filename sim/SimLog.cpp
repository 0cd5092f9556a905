/*
 * Every logger returned here shares one function-local mutex, so lines written from different
 * threads never interleave.
 */
#include "SimLog.h"

#include <iostream>
#include <mutex>

namespace sim {

TLog stdoutLog() {
  return [](const std::string& line) {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::cout << line << std::endl;
  };
}

}  // namespace sim
