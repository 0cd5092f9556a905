/*
 * Reads the steady clock in whole microseconds; sleepUntilUs returns at once for a time already
 * reached, since it only sleeps for a positive remainder.
 */
#include "SimClock.h"

#include <chrono>
#include <thread>

namespace sim {

std::int64_t TSteadyClock::nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSteadyClock::sleepUntilUs(std::int64_t timeUs) {
  const std::int64_t now = nowUs();
  if (timeUs > now) std::this_thread::sleep_for(std::chrono::microseconds(timeUs - now));
}

}  // namespace sim
