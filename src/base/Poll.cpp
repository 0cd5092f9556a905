/*
 * Waits on one descriptor with ppoll, repeating after signal interruption; 1 only when a requested
 * event is set.
 */
#include "Poll.h"

#include <cerrno>
#include <poll.h>

int PollOne(int fd, short events, int ms) { return PollOneUs(fd, events, ms < 0 ? 0 : ms * 1000LL); }

int PollOneUs(int fd, short events, long long us) {
  pollfd p{fd, events, 0};
  const long long wait = us < 0 ? 0 : us;
  // For example, 2500000 µs becomes 2 s and 500000000 ns.
  const timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
  int r;
  do {
    r = ::ppoll(&p, 1, &ts, nullptr);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r < 0 ? -1 : 0;
  return (p.revents & events) ? 1 : -1;
}
