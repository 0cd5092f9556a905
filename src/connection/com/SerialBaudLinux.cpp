// termios2 lives in the kernel's own headers, which clash with <termios.h>; this file
// includes only them.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

bool setCustomBaudRate(int fd, std::uint32_t baud) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  return ::ioctl(fd, TCSETS2, &tio) == 0;
}
