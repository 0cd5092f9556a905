#include "Fd.h"

#include <unistd.h>

namespace sim {

// Closes the held descriptor, if any, before taking the new one.
void TFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace sim
