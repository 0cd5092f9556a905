/*
 * Thin wrappers over the standard clocks: steady_clock gives monotonic milliseconds and
 * microseconds, system_clock plus the local UTC offset gives the day-count date, and the sleep
 * does nothing for zero or negative times.
 */
#include "Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

std::int64_t monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t monotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

double nowDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff shifts UTC seconds to local ones. At UTC+3, epoch second 0 gives 25569 + 10800/86400
  // = 25569.125.
  const double secondsLocal = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff);
  const double ms = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  // 25569 days lie between 1899-12-30 and 1970-01-01.
  return 25569.0 + (secondsLocal + ms / 1000.0) / 86400.0;
}

void sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
