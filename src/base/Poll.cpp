#include "Poll.h"

#include <cerrno>
#include <poll.h>

int PollOne(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms < 0 ? 0 : ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r < 0 ? -1 : 0;
  return (p.revents & events) ? 1 : -1;
}
