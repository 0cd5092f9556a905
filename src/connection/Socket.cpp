#include "Socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int pollOne(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms < 0 ? 0 : ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r < 0 ? -1 : 0;
  return (p.revents & events) ? 1 : -1;
}

}  // namespace

TSocket& TSocket::operator=(TSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TSocket::WaitReadable(int ms) const { return pollOne(fd_, POLLIN, ms); }
int TSocket::WaitWritable(int ms) const { return pollOne(fd_, POLLOUT, ms); }

int TSocket::Pending() const {
  int n = 0;
  return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
}
