/*
 * Runs the converter as a single-threaded poll loop. Each step waits for the listener, the client
 * or the next timed event, then accepts, feeds the client's bytes into the line, lets the line
 * dispatch, collects due answers into outbox_ and sends them, possibly in paced pieces. With an
 * accept delay, a ConnectGate starts shut and opens once gateOpensUs_ passes while no client is
 * served; it shuts again behind each accepted client. Dropping a client discards its pending
 * answers and starts the delay again.
 */
#include "TcpConverter.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "Sockets.h"

namespace sim {

namespace {

// The gate needs a queue it can fill with a handful of its own connections.
constexpr int kBacklog = 1;

}  // namespace

TTcpConverter::TTcpConverter(TVirtualLine& line, TTcpConfig config, TLog log)
    : line_(line), config_(config), log_(std::move(log)) {}

void TTcpConverter::open() {
  // A configured port of 0 lets the kernel choose, and port_ keeps the port actually bound.
  listener_ = listenTcp(static_cast<std::uint16_t>(config_.port), kBacklog);
  port_ = localPort(listener_.get());
  if (config_.acceptDelayMs > 0) {
    gate_.emplace(port_);
    gate_->shut();
    // Counts in microseconds on the steady clock: a 250 ms delay gives now + 250000.
    gateOpensUs_ = clock_.nowUs() + std::int64_t{config_.acceptDelayMs} * 1000;
  }
}

void TTcpConverter::note(const std::string& line) const {
  if (log_) log_(line);
}

void TTcpConverter::step(int maxWaitMs) {
  const std::int64_t now = clock_.nowUs();
  // The listener asks for no events while a client is served or the gate is shut. Without a client
  // only fds[0] is passed to poll, so fds[1].revents stays 0.
  pollfd fds[2] = {{listener_.get(), 0, 0}, {client_.get(), POLLIN, 0}};
  const bool gateShut = gate_ && gate_->isShut();
  if (!client_.valid() && !gateShut) fds[0].events = POLLIN;
  // Rounds up to whole milliseconds, so a wait of 1500 µs becomes 2 ms and the loop does not wake
  // before the event is due.
  const int waitMs = static_cast<int>((waitUs(now, maxWaitMs) + 999) / 1000);
  ::poll(fds, client_.valid() ? 2 : 1, waitMs);
  // Checked after poll, so a wait that ends at gateOpensUs_ opens the gate in the same step.
  if (gateShut && !client_.valid() && clock_.nowUs() >= gateOpensUs_) {
    gate_->open();
    note("gate open");
  }
  if (!client_.valid()) acceptClients();
  if (client_.valid() && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readClient();
  // Runs on every step, so the line can dispatch a buffered frame once its idle gap has passed
  // even when no new bytes came in.
  line_.poll(clock_.nowUs());
  collectAnswers();
  writeClient();
}

// Starts from maxWaitMs, and each pending deadline can only shorten the wait, never below 0: the
// line's next event, the next paced piece, and the gate opening.
std::int64_t TTcpConverter::waitUs(std::int64_t now, int maxWaitMs) const {
  std::int64_t wait = std::int64_t{maxWaitMs} * 1000;
  auto until = [&](std::int64_t at) { wait = std::clamp<std::int64_t>(at - now, 0, wait); };
  if (const auto next = line_.nextEventUs()) until(*next);
  if (!outbox_.empty()) until(nextPieceUs_);
  if (gate_ && gate_->isShut() && !client_.valid()) until(gateOpensUs_);
  return wait;
}

// Takes everything queued: the gate's own connections are closed, the first real client is
// served. The gate then shuts behind it, so nobody else completes a connect meanwhile.
void TTcpConverter::acceptClients() {
  if (gate_ && gate_->isShut()) return;
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    TFd fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) break;
    // Connections from the gate's fillers, and any real connection after the first in the same
    // batch, are not kept.
    if ((gate_ && gate_->isFiller(peer)) || client_.valid()) continue;
    client_ = std::move(fd);
    note("accept 127.0.0.1:" + std::to_string(ntohs(peer.sin_port)));
  }
  if (gate_ && client_.valid()) gate_->shut();
}

void TTcpConverter::readClient() {
  std::uint8_t buffer[512];
  const ssize_t n = ::recv(client_.get(), buffer, sizeof buffer, 0);
  if (n > 0) {
    line_.receive(buffer, static_cast<std::size_t>(n), clock_.nowUs());
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    dropClient();
  }
}

void TTcpConverter::collectAnswers() {
  std::uint8_t buffer[512];
  std::size_t n;
  while ((n = line_.take(buffer, sizeof buffer, clock_.nowUs())) > 0) {
    // Answers are taken from the line even when silent or when no client is connected; they are
    // simply discarded.
    if (config_.silent || !client_.valid()) continue;
    for (std::size_t i = 0; i < n; ++i) outbox_.push_back(buffer[i]);
  }
}

void TTcpConverter::writeClient() {
  if (outbox_.empty() || !client_.valid()) return;
  const std::int64_t now = clock_.nowUs();
  if (now < nextPieceUs_) return;
  std::size_t count = outbox_.size();
  // Worked example with splitBytes 4, resetAfterBytes 10, 8 bytes already sent and 20 queued:
  // count is min(20, 4, 2) = 2. Once both go out, bytesToClient_ reaches 10 and the connection is
  // reset.
  if (config_.splitBytes > 0) count = std::min(count, static_cast<std::size_t>(config_.splitBytes));
  if (config_.resetAfterBytes > 0)
    count = std::min(count, static_cast<std::size_t>(config_.resetAfterBytes - bytesToClient_));
  std::uint8_t piece[512];
  count = std::min(count, sizeof piece);
  std::copy_n(outbox_.begin(), count, piece);
  // MSG_NOSIGNAL: a client that has gone away must not take meter-sim down with SIGPIPE.
  const ssize_t sent = ::send(client_.get(), piece, count, MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno != EAGAIN && errno != EINTR) dropClient();
    return;
  }
  // send may accept fewer bytes than offered; only those it accepted leave outbox_.
  outbox_.erase(outbox_.begin(), outbox_.begin() + sent);
  if (config_.splitBytes > 0) nextPieceUs_ = now + std::int64_t{config_.splitPauseMs} * 1000;
  bytesToClient_ += static_cast<int>(sent);
  if (config_.resetAfterBytes > 0 && bytesToClient_ >= config_.resetAfterBytes) resetClient();
}

// A converter that loses power or restarts: the client sees a reset, not an orderly end.
void TTcpConverter::resetClient() {
  // SO_LINGER on with a zero timeout makes the close send RST instead of FIN.
  const linger hard{1, 0};
  ::setsockopt(client_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  note("reset");
  dropClient();
}

void TTcpConverter::dropClient() {
  client_.reset();
  bytesToClient_ = 0;
  outbox_.clear();
  // Discards answer bytes already due for the host, so the next client never receives them.
  line_.purge(clock_.nowUs());
  note("disconnect");
  // Starts the accept delay again from this moment, for the next client.
  if (gate_) gateOpensUs_ = clock_.nowUs() + std::int64_t{config_.acceptDelayMs} * 1000;
}

// Each step waits at most 10 ms, so a raised stop is seen within about that time.
void TTcpConverter::run(const std::atomic<bool>& stop) {
  while (!stop.load()) step(10);
}

}  // namespace sim
