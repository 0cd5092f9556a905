#include "PtyTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TPtyTransport::TPtyTransport(TSerialPeer& peer) : peer_(peer) {}

TPtyTransport::~TPtyTransport() {
  removeLink();
  if (master_ >= 0) ::close(master_);
}

void TPtyTransport::open() {
  // Raw from the start: with the default line discipline the slave would echo our answers
  // back to us and the meters would take them for requests.
  termios raw{};
  cfmakeraw(&raw);
  cfsetspeed(&raw, B9600);
  char name[256] = {};
  int slave = -1;
  if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) throw systemError("openpty");
  // The program holds the slave only while it talks; keeping our own descriptor would leave
  // its exclusive-use flag and settings in place between its sessions.
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
}

void TPtyTransport::linkAsCom(const std::string& home, int number) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(home) / "ports";
  fs::create_directories(folder);
  const fs::path link = folder / ("COM" + std::to_string(number));
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(slavePath_, link);
  comLink_ = link.string();
}

void TPtyTransport::removeLink() {
  if (comLink_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(comLink_, ignored);
  comLink_.clear();
}

int TPtyTransport::hostBaud() const {
  // Line settings asked of the master are those of the slave, where the program set them.
  termios t{};
  if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return 0;
  static const std::pair<speed_t, int> kRates[] = {{B300, 300},     {B600, 600},     {B1200, 1200},
                                                   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                                                   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},
                                                   {B115200, 115200}};
  const speed_t speed = ::cfgetospeed(&t);
  for (const auto& [code, baud] : kRates)
    if (code == speed) return baud;
  return 0;
}

void TPtyTransport::step(int maxWaitMs) {
  const std::int64_t now = clock_.nowUs();
  std::int64_t waitUs = std::int64_t{maxWaitMs} * 1000;
  if (const auto next = peer_.nextEventUs()) waitUs = std::clamp<std::int64_t>(*next - now, 0, waitUs);
  readFromHost(waitUs);
  peer_.poll(clock_.nowUs());
  writeToHost();
}

void TPtyTransport::readFromHost(std::int64_t waitUs) {
  pollfd fd{master_, POLLIN, 0};
  const int waitMs = static_cast<int>((waitUs + 999) / 1000);
  if (::poll(&fd, 1, waitMs) <= 0) return;
  if (fd.revents & POLLIN) {
    std::uint8_t buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      peer_.receive(buffer, static_cast<std::size_t>(n), clock_.nowUs());
      return;
    }
  }
  // No one holds the slave: the master hangs up (or reads EIO) at once, so wait here
  // instead of spinning.
  if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
}

// Bytes go out when they are due, so a line with a baud rate paces them one by one.
void TPtyTransport::writeToHost() {
  std::uint8_t buffer[256];
  std::size_t n;
  while ((n = peer_.take(buffer, sizeof buffer, clock_.nowUs())) > 0) {
    // Nobody listening (EIO) or the program's input buffer full (EAGAIN): the bytes are
    // lost, as they would be on a wire with no one at the other end.
    if (::write(master_, buffer, n) < 0) break;
  }
}

void TPtyTransport::run(const std::atomic<bool>& stop) {
  while (!stop.load()) step(10);
}

}  // namespace sim
