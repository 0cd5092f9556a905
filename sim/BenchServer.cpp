/*
 * Simulates the bench server for up to 64 places, each a virtual line holding one meter. Frames
 * arrive as UDP datagrams, either on one shared socket, where the sender's port picks the place,
 * or with zeroServer on a socket of each place. step polls with a timeout cut short by the next
 * line event and feeds frames to their lines. relayAnswers then sends each meter's whole answer
 * back in one datagram. open must come before step or run.
 */
#include "BenchServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include "Sockets.h"

namespace sim {

// The answer collects line output until the line is idle.
struct TBenchServer::TPlace {
  int number = 0;
  TBenchPorts ports;
  TVirtualLine line;
  TFd socket;  // the place's own server socket, with zeroServer only
  // Who waits for the answer of the frame under way, and through which socket.
  std::optional<sockaddr_in> replyTo;
  int replyFd = -1;
  TBytes answer;

  TPlace(int place, TBenchPorts p, const TLineConfig& config) : number(place), ports(p), line(config) {}
};

TBenchPorts benchPorts(int place, int bindPort, bool zeroServer) {
  // Places 33 to 64 reuse the layout of 1 to 32 against the second bind port. With bind port 5000,
  // place 3 gets init 5005 and work 5004; with zeroServer it gets work 5005 and remote 5004.
  const int p = place > 32 ? place - 32 : place;
  TBenchPorts ports;
  if (zeroServer) {
    ports.work = static_cast<std::uint16_t>(bindPort + 2 * p - 1);
    ports.remote = static_cast<std::uint16_t>(bindPort + 2 * p - 2);
  } else {
    ports.init = static_cast<std::uint16_t>(bindPort + 2 * p - 1);
    ports.work = static_cast<std::uint16_t>(bindPort + 2 * p - 2);
  }
  return ports;
}

namespace {

int placeNumber(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // A stoi failure leaves used at 0, so it fails the whole-text check just as trailing text or a
  // number outside 1 to 64 does.
  if (used != text.size() || value < 1 || value > 64)
    throw std::invalid_argument("bench place must be 1 to 64: \"" + text + "\"");
  return value;
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A set-up command is text; keep the log one line per datagram whatever it holds.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

}  // namespace

// "1-3,5,2" gives 1, 2, 3, 5: ranges expand, repeats are dropped and first appearance sets the
// order. Empty items, as in "" or "1,", fail in placeNumber.
std::vector<int> parsePlaceList(const std::string& text) {
  std::vector<int> places;
  std::size_t start = 0;
  // The last item ends at text.size(); stepping past its end sets start beyond the size, which
  // ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const int first = placeNumber(item.substr(0, dash));
    const int last = dash == std::string::npos ? first : placeNumber(item.substr(dash + 1));
    if (last < first) throw std::invalid_argument("bench place range runs backwards: " + item);
    for (int p = first; p <= last; ++p)
      if (std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
    start = comma + 1;
  }
  return places;
}

TBenchServer::TBenchServer(TBenchConfig config, const TMeterConfig& meter, const TLineConfig& line, TLog log)
    : config_(std::move(config)), log_(std::move(log)) {
  for (int place : config_.places) {
    const int bind = place > 32 ? config_.bindPort2 : config_.bindPort;
    const TBenchPorts ports = benchPorts(place, bind, config_.zeroServer);
    // The highest port used is bind + 63, for p = 32.
    if (bind + 2 * 32 > 0xFFFF) throw std::invalid_argument("bind port too high: " + std::to_string(bind));
    // With bindPort2 equal to bindPort, places 3 and 35 get the same ports.
    for (const auto& other : places_)
      if (other->ports.work == ports.work)
        throw std::invalid_argument("bench places " + std::to_string(other->number) + " and " +
                                    std::to_string(place) + " share their ports (same bind port)");
    places_.push_back(std::make_unique<TPlace>(place, ports, line));
    TMeterConfig own = meter;
    own.address = 1;
    // The serial ends in the place number, so place 7 gets "1020304007".
    own.serial = "10203040" + twoDigits(place);
    places_.back()->line.addMeter(std::move(own));
  }
}

TBenchServer::~TBenchServer() = default;

TVirtualLine& TBenchServer::line(int place) {
  for (auto& p : places_)
    if (p->number == place) return p->line;
  throw std::out_of_range("no bench place " + std::to_string(place));
}

void TBenchServer::open() {
  if (!config_.zeroServer) {
    socket_ = bindUdp(static_cast<std::uint16_t>(config_.serverPort));
    port_ = localPort(socket_.get());
    return;
  }
  for (auto& place : places_) place->socket = bindUdp(place->ports.remote);
}

void TBenchServer::note(const std::string& line) const {
  if (log_) log_(line);
}

void TBenchServer::step(int maxWaitMs) {
  std::vector<pollfd> fds;
  std::vector<TPlace*> owners;
  if (socket_.valid()) {
    fds.push_back({socket_.get(), POLLIN, 0});
    // nullptr marks the shared socket, whose datagrams are matched to a place by the sender's
    // port.
    owners.push_back(nullptr);
  }
  for (auto& place : places_) {
    if (!place->socket.valid()) continue;
    fds.push_back({place->socket.get(), POLLIN, 0});
    owners.push_back(place.get());
  }
  if (::poll(fds.data(), fds.size(), waitMs(maxWaitMs)) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) receiveOn(fds[i].fd, owners[i]);
  }
  relayAnswers();
}

int TBenchServer::waitMs(int maxWaitMs) {
  const std::int64_t now = clock_.nowUs();
  std::int64_t wait = std::int64_t{maxWaitMs} * 1000;
  for (auto& place : places_)
    if (const auto next = place->line.nextEventUs()) wait = std::clamp<std::int64_t>(*next - now, 0, wait);
  // With maxWaitMs 10 and the next event 2.3 ms away, the wait of 2300 us rounds up to 3 ms, so
  // poll does not return before the event is due.
  return static_cast<int>((wait + 999) / 1000);
}

void TBenchServer::receiveOn(int fd, TPlace* own) {
  char buffer[2048];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) return;
  handle(std::string(buffer, static_cast<std::size_t>(n)), from, fd, own);
}

void TBenchServer::handle(const std::string& datagram, const sockaddr_in& from, int fd, TPlace* own) {
  const std::uint16_t fromPort = ntohs(from.sin_port);
  bool isInit = false;
  // On a place's own socket isInit stays false, so every datagram there is a frame.
  TPlace* place = own ? own : placeByPort(fromPort, isInit);
  if (!place) {
    note("ignored " + std::to_string(fromPort));
    return;
  }
  // Datagrams from an init port are set-up commands: they are logged and never reach the line.
  if (isInit) {
    note("init " + std::to_string(fromPort) + " " + printable(datagram));
    return;
  }
  note("frame " + std::to_string(fromPort) + " " + std::to_string(place->number));
  // A later frame replaces the reply address, so the answer goes to the last sender.
  place->replyTo = from;
  place->replyFd = fd;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
  place->line.receive(bytes, datagram.size(), clock_.nowUs());
}

TBenchServer::TPlace* TBenchServer::placeByPort(std::uint16_t port, bool& isInit) {
  for (auto& place : places_) {
    // isInit is rewritten for each place, so it is true only for the place returned.
    isInit = place->ports.init == port;
    if (isInit || place->ports.work == port) return place.get();
  }
  return nullptr;
}

// The bench server gives back the meter's answer whole: it waits until the line has
// nothing more under way (baud timing, the meter's delay), then sends one datagram.
void TBenchServer::relayAnswers() {
  const std::int64_t now = clock_.nowUs();
  for (auto& place : places_) {
    place->line.poll(now);
    std::uint8_t buffer[512];
    std::size_t n;
    while ((n = place->line.take(buffer, sizeof buffer, now)) > 0)
      for (std::size_t i = 0; i < n; ++i) place->answer.push_back(buffer[i]);
    // While the line still has an event pending, the bytes gathered so far wait for a later step.
    if (place->line.nextEventUs()) continue;
    if (place->replyTo && !place->answer.empty())
      ::sendto(place->replyFd, place->answer.data(), place->answer.size(), 0,
               reinterpret_cast<const sockaddr*>(&*place->replyTo), sizeof *place->replyTo);
    // Bytes with no one to reply to are dropped. Clearing the address means the next answer needs
    // a new frame.
    place->answer.clear();
    place->replyTo.reset();
  }
}

void TBenchServer::run(const std::atomic<bool>& stop) {
  while (!stop.load()) step(10);
}

}  // namespace sim
