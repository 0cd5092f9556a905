/*
 * Answers place selection requests on a Unix datagram socket. open binds the socket at the path
 * derived from the title. step, which run calls in a loop, reads one datagram, accepts only
 * "select <integer>", logs it and sends back the answer the configuration chooses. open must run
 * before step or run, and the destructor removes the socket file only once a socket is held.
 */
#include "BenchControl.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "BenchControlPath.h"
#include "Sockets.h"

namespace sim {

namespace {

// Accepts only text that stoi reads to its end: "12" passes, while "12x", "" and numbers beyond
// int fail. stoi skips leading whitespace.
bool parseInt(const std::string& text, int& value) {
  std::size_t used = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

void makeFolder(const std::string& folder) {
  // An existing folder is accepted as it is; only the last folder of the path is ever created.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw socketError("mkdir " + folder);
}

}  // namespace

TBenchControlConfig::TAnswer parseBenchAnswer(const std::string& text, int& fixed) {
  if (text == "place") return TBenchControlConfig::TAnswer::Place;
  if (text == "silent") return TBenchControlConfig::TAnswer::Silent;
  if (parseInt(text, fixed)) return TBenchControlConfig::TAnswer::Fixed;
  throw std::invalid_argument("--bench-answer: expected place, silent or a number, got \"" + text + "\"");
}

TBenchControl::TBenchControl(TBenchControlConfig config, TLog log)
    : config_(std::move(config)), log_(std::move(log)) {}

TBenchControl::~TBenchControl() {
  if (socket_.valid()) ::unlink(path_.c_str());
}

void TBenchControl::open() {
  path_ = benchControlSocketPath(config_.title);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy below includes the terminating NUL, so the path needs one byte more than its length.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  makeFolder(std::filesystem::path(path_).parent_path().string());
  TFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw socketError("socket");
  // A responder killed without its clean-up leaves the file behind; bind would fail on it.
  ::unlink(path_.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw socketError("bind " + path_);
  socket_ = std::move(fd);
}

std::string TBenchControl::answerFor(const std::string& request) const {
  switch (config_.answer) {
    case TBenchControlConfig::TAnswer::Place: return request;
    case TBenchControlConfig::TAnswer::Fixed: return std::to_string(config_.fixed);
    case TBenchControlConfig::TAnswer::Silent: break;
  }
  return {};
}

void TBenchControl::step(int maxWaitMs) {
  if (!waitReadable(socket_.get(), maxWaitMs)) return;
  char buffer[256];
  sockaddr_un from{};
  socklen_t length = sizeof from;
  // A datagram longer than the 256-byte buffer is cut to fit it.
  const ssize_t n = ::recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) return;
  const std::string text(buffer, static_cast<std::size_t>(n));
  int place = 0;
  const std::string prefix = "select ";
  // Anything else is only logged, including "select 7" followed by a newline, which fails because
  // the newline is left unread.
  if (text.rfind(prefix, 0) != 0 || !parseInt(text.substr(prefix.size()), place)) {
    std::string shown = text;  // one log line, whatever came in
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (log_) log_("ignored " + shown);
    return;
  }
  // The answer is built from the parsed number, so with Place a request of "select +07" is
  // answered "7".
  const std::string answer = answerFor(std::to_string(place));
  if (log_) log_("select " + std::to_string(place) + " -> " + (answer.empty() ? "silent" : answer));
  // An unbound requester has no address to answer to.
  if (answer.empty() || length <= sizeof(sa_family_t)) return;
  ::sendto(socket_.get(), answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
}

// stop is checked between steps, and each step waits at most 10 ms for a datagram.
void TBenchControl::run(const std::atomic<bool>& stop) {
  while (!stop.load()) step(10);
}

}  // namespace sim
