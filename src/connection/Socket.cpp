/*
 * Owns one descriptor: a move hands it over and leaves -1 behind, so only one object closes it.
 */
#include "Socket.h"

#include "Poll.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

TSocket& TSocket::operator=(TSocket&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first, or it would stay open.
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

int TSocket::WaitReadable(int ms) const { return PollOne(fd_, POLLIN, ms); }
int TSocket::WaitWritable(int ms) const { return PollOne(fd_, POLLOUT, ms); }

int TSocket::Pending() const {
  int n = 0;
  return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
}
