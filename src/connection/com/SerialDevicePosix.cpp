// The serial device on POSIX systems: termios in raw mode with VMIN = VTIME = 0;
// all waiting is poll() in slices chosen by the caller.
#include "SerialDevice.h"

#include "Poll.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <linux/serial.h>

namespace {

speed_t standardSpeed(std::uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

void setModemLine(int fd, int line, bool on) {
  // A pty has no modem lines (ENOTTY); that must not break opening or writing.
  (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

}  // namespace

SerialDevice::~SerialDevice() { close(); }

int SerialDevice::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // flock keeps out every other program that locks (this one, minicom, ModemManager
  // honour it); TIOCEXCL keeps out non-root openers that do not (they get EBUSY).
  int error = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
  else if (!::isatty(fd)) error = ENOTTY;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  (void)::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return 0;
}

void SerialDevice::close() {
  if (fd_ < 0) return;
  (void)::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

bool SerialDevice::configure(const TSerialParams& p) {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return false;
  // No fancy termios processing: a raw byte channel.
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  if (p.parity != kParityNone) {
    tio.c_cflag |= PARENB;
    if (p.parity == kParityOdd) tio.c_cflag |= PARODD;
    tio.c_iflag |= INPCK;
  }
  if (p.stopBits == 2) tio.c_cflag |= CSTOPB;
  if (p.handshake == kHandshakeHard) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = standardSpeed(p.baud);
  if (speed != B0) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
  }
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
  if (speed == B0 && !setCustomBaudRate(fd_, p.baud)) return false;
  return true;
}

bool SerialDevice::enableDriverRtsToggle() {
  serial_rs485 rs{};
  rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  return ::ioctl(fd_, TIOCSRS485, &rs) == 0;
}

int SerialDevice::waitReadable(int ms) { return PollOne(fd_, POLLIN, ms); }
int SerialDevice::waitReadableUs(long long us) { return PollOneUs(fd_, POLLIN, us); }
int SerialDevice::waitWritable(int ms) { return PollOne(fd_, POLLOUT, ms); }

int SerialDevice::readSome(std::uint8_t* buffer, int max) {
  if (max <= 0) return 0;
  const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(max));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // 0 after readable, or EIO: the adapter or the far side went away
}

int SerialDevice::writeSome(const std::uint8_t* buffer, int length) {
  const ssize_t n = ::write(fd_, buffer, static_cast<std::size_t>(length));
  if (n >= 0) return static_cast<int>(n);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void SerialDevice::purge() {
  if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

bool SerialDevice::transmitterEmpty() {
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
  unsigned int lsr = 0;
  // Drivers without the line status register call leave the queue test alone.
  if (::ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) return (lsr & TIOCSER_TEMT) != 0;
  return true;
}

void SerialDevice::setRts(bool on) { setModemLine(fd_, TIOCM_RTS, on); }
void SerialDevice::setDtr(bool on) { setModemLine(fd_, TIOCM_DTR, on); }

bool SerialDevice::carrierDetect(bool& supported) {
  int status = 0;
  supported = ::ioctl(fd_, TIOCMGET, &status) == 0;
  return supported && (status & TIOCM_CAR) != 0;
}

std::string SerialOpenFailureText(int error, const std::string& path) {
  switch (error) {
    // EIO: a ttyS node with no UART behind it, or an adapter pulled while opening.
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
      return "Устройство не найдено: " + path;
    case EBUSY:  // held with TIOCEXCL
    case EWOULDBLOCK:  // flock held by another program
      return "Порт занят другой программой";
    case EACCES:
    case EPERM:
      return "Нет прав доступа к порту: добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) "
             "и войдите в систему заново";
    case ENOTTY:
      return "Это не последовательный порт: " + path;
    default:
      return path + ": " + std::strerror(error) + " (errno " + std::to_string(error) + ")";
  }
}
