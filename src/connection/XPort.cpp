#include "XPort.h"

#include "LinkEvents.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "Clock.h"
#include "Crc16.h"
#include "StrPrm.h"
#include "Ui.h"

namespace {

constexpr int kDefaultTcpPort = 10001;
constexpr const char* kTcpParamError = "Ошибка задания параметров TCP соединения: ";

// The field's label as the TCP settings page shows it.
[[noreturn]] void throwOutOfRange(const char* label, const std::string& text, std::uint64_t min, std::uint64_t max) {
  throw std::runtime_error(kTcpParamError + std::string(label) + " = " + text + " (допустимо " + std::to_string(min) +
                           ".." + std::to_string(max) + ")");
}

// A value that is no number keeps the default; a number out of range is an error.
bool outOfRange(const std::string& text, std::uint64_t max, std::uint64_t& n) {
  return parseDecimal(text, max, n) == TStrPrm::ReadResult::OutOfRange;
}

void readWait(TStrPrm& list, int& field, const char* label) {
  std::string v;
  std::uint64_t n = 0;
  if (!list.ReadText(v)) return;
  if (outOfRange(v, kMaxLinkWaitMs, n)) throwOutOfRange(label, v, 0, kMaxLinkWaitMs);
  if (parseDecimal(v, kMaxLinkWaitMs, n) == TStrPrm::ReadResult::Taken) field = static_cast<int>(n);
}

bool pumpCancelled() {
  ui().processEvents();
  return ui().waitCancelled();
}

// A converter forwards the meter's bytes as they come off its serial line, so the
// answer is complete as soon as its last two bytes check as the CRC of the rest.
bool looksComplete(const std::uint8_t* b, int n) {
  return n >= 6 && (CrcMatches(b, static_cast<std::size_t>(n), false) || CrcMatches(b, static_cast<std::size_t>(n), true));
}

}  // namespace

TXPort::TXPort(const std::string& text) {
  TStrPrm list(text);
  list.ReadText(host);
  list.ReadText(port);
  std::uint64_t n = 0;
  if (outOfRange(port, 0xFFFF, n)) throwOutOfRange("Номер порта", port, 1, 0xFFFF);
  readWait(list, answerTimeout, "Время ожидания ответа (мс)");
  readWait(list, interval, "Интервал между байтами (мс)");
  readWait(list, openTimeout, "Таймаут открытия соединения (мс)");
  readWait(list, delayAfterOpen, "Задержка после открытия соединения (мс)");
  readWait(list, delayBeforeSend, "Задержка перед передачей пакета (мс)");
}

TXPort::~TXPort() { Close(); }

int TXPort::portNumber() const {
  std::uint64_t n = 0;
  return parseDecimal(port, 0xFFFF, n) == TStrPrm::ReadResult::Taken && n != 0 ? static_cast<int>(n) : kDefaultTcpPort;
}

bool TXPort::SameSettings(const TPort& other) const {
  const auto* o = dynamic_cast<const TXPort*>(&other);
  return o && o->host == host && o->port == port && o->answerTimeout == answerTimeout && o->interval == interval &&
         o->openTimeout == openTimeout && o->delayAfterOpen == delayAfterOpen && o->delayBeforeSend == delayBeforeSend;
}

// Starts a non-blocking connect and polls it; false when it did not complete in time
// (cancelled tells why). A refused connection ends the wait at once.
bool TXPort::connectWithin(int timeoutMs, bool& cancelled) {
  cancelled = false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(portNumber());
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  socket_ = TSocket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int rc = socket_.valid() ? ::connect(socket_.fd(), found->ai_addr, found->ai_addrlen) : -1;
  const bool pending = rc != 0 && errno == EINPROGRESS;
  ::freeaddrinfo(found);
  if (rc == 0) return true;
  if (!pending) return false;
  const std::int64_t deadline = monotonicMs() + timeoutMs;
  while (monotonicMs() < deadline) {
    const int ready = socket_.WaitWritable(1);
    if (pumpCancelled()) {
      cancelled = true;
      return false;
    }
    if (ready == 0) continue;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(socket_.fd(), SOL_SOCKET, SO_ERROR, &error, &len);
    return error == 0;
  }
  return false;
}

int TXPort::Open() {
  if (connected_) return 0;
  socket_.Close();
  const bool showStatus = ui().waitExists();
  const std::string oldStatus = ui().waitStatus();
  if (showStatus) ui().setWaitStatus("Соединение TCP: " + endpoint());
  ReportLinkLine(LinkLineKind::Network, "соединение TCP с " + endpoint());
  bool cancelled = false;
  if (!connectWithin(openTimeout, cancelled)) {
    socket_.Close();
    const std::string why = cancelled ? kCancelledByUser : "Нет соединения TCP: " + endpoint();
    ReportLinkLine(LinkLineKind::Network, why);
    throw std::runtime_error(why);
  }
  ReportLinkLine(LinkLineKind::Network, "соединение TCP установлено");
  const int one = 1;
  ::setsockopt(socket_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (showStatus) ui().setWaitStatus(oldStatus);
  // Converters need a moment after the connect before they pass bytes on; a cancel
  // only shortens the pause.
  const std::int64_t until = monotonicMs() + delayAfterOpen;
  while (monotonicMs() < until && !pumpCancelled()) sleepMs(1);
  connected_ = true;
  return 0;
}

void TXPort::Close() {
  if (socket_.valid()) ReportLinkLine(LinkLineKind::Network, "соединение TCP закрыто: " + endpoint());
  socket_.Close();
  connected_ = false;
  lost_ = false;
  attemptDeadline_.reset();
}

int TXPort::Write(const std::uint8_t* buffer, int length) {
  attemptDeadline_.reset();
  if (!connected_) return 0;
  sleepMs(delayBeforeSend);
  int sent = 0;
  const std::int64_t deadline = monotonicMs() + 10000;
  while (sent < length && monotonicMs() < deadline) {
    if (socket_.WaitWritable(1) < 0) break;
    const ssize_t n = ::send(socket_.fd(), buffer + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return 0;
    if (n > 0) sent += static_cast<int>(n);
  }
  return sent == length ? sent : 0;
}

// 1 when data is waiting, 0 when the time ran out, -1 when the converter hung up.
int TXPort::waitForData(int timeoutMs, bool& cancelled) {
  const std::int64_t deadline = monotonicMs() + timeoutMs;
  do {
    const int ready = socket_.WaitReadable(1);
    if (pumpCancelled()) {
      cancelled = true;
      return 0;
    }
    if (ready != 0) return ready;
  } while (monotonicMs() < deadline);
  return 0;
}

int TXPort::readAvailable(std::uint8_t* buffer, int room) {
  const ssize_t n = ::recv(socket_.fd(), buffer, static_cast<std::size_t>(room), MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  // An orderly end (0) or a reset: the converter is gone, whatever it had sent so far.
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    connected_ = false;
    lost_ = true;
  }
  return 0;
}

// Half an answer from a converter that went away is no CRC error of the meter.
void TXPort::throwLost() {
  ReportLinkLine(LinkLineKind::Network, "преобразователь разорвал соединение TCP: " + endpoint());
  throw std::runtime_error("Нет соединения TCP: " + endpoint());
}

int TXPort::Read(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (lost_) throwLost();
  if (!connected_ || maxLength <= 0) return 0;
  const int firstWait = timeoutMs > 0 ? timeoutMs : answerTimeout;
  if (!attemptDeadline_) attemptDeadline_ = monotonicMs() + firstWait + kFullFrameAt1200BaudMs;
  bool cancelled = false;
  int got = 0;
  int wait = firstWait;
  while (got < maxLength) {
    const std::int64_t left = *attemptDeadline_ - monotonicMs();
    if (left <= 0) break;
    const int ready = waitForData(static_cast<int>(std::min<std::int64_t>(wait, left)), cancelled);
    if (cancelled) throw std::runtime_error(kCancelledByUser);
    if (ready == 0) break;
    const int n = readAvailable(buffer + got, maxLength - got);
    if (lost_) throwLost();
    if (n == 0) break;
    got += n;
    // A converter forwards the meter's bytes as they come; the CRC tells when the
    // answer is whole, so a long interval costs nothing on a good answer.
    if (looksComplete(buffer, got)) break;
    wait = interval;
  }
  return got;
}

void TXPort::Purge() {
  attemptDeadline_.reset();
  if (!connected_) return;
  std::uint8_t scrap[255];
  while (socket_.Pending() > 0 && readAvailable(scrap, sizeof scrap) > 0) {
  }
}
