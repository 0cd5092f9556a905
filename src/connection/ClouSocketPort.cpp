/*
 * Implements TPort for a CLOU bench place over UDP. The constructor parses the serial parameter
 * text and derives the bench address from the settings. Open can send the line set-up command
 * twice from a separate init socket, and then binds the work socket that is kept in socket_. Write
 * sends each buffer as one datagram to the bench server. Read gathers datagrams until a gap,
 * giving a full timeout to the first and 200 ms to each later one. Write and Read return 0 while
 * no work socket is open.
 */
#include "ClouSocketPort.h"

#include "LinkEvents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "Clock.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "SettingsNumber.h"
#include "Ui.h"
#include "com/Com.h"

namespace {

// The bench server usually runs on the bench's own computer, next to its control program.
constexpr const char* kDefaultServerIp = "127.0.0.1";

sockaddr_in ipv4(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("Неверный адрес сервера стенда CLOU: " + ip);
  return a;
}

}  // namespace

// For example, place 5 with the defaults gives remote 10003, init local 20009 and work 20008.
// Place 40 belongs to the second bench as place 8 with bind 30000, which gives init 30015 and work
// 30014.
TBenchAddress BenchAddressFor(int place, const TIniFile& ini) {
  const bool second = place > 32;
  const std::string n = second ? "2" : "";
  TBenchAddress a;
  a.placeInBench = second ? place - 32 : place;
  a.serverIp = ini.readString("clou", "server_ip_adr" + n, kDefaultServerIp);
  // A server port of 0 is accepted and selects the branch below, which has no init socket.
  const long long server = ReadCheckedNumber(ini, "clou", "server_port" + n, 10003, 0, 0xFFFF);
  const long long bind = ReadCheckedNumber(ini, "clou", "bind_port" + n, second ? 30000 : 20000, 1, 0xFFFF);
  const long long p = a.placeInBench;
  // The place's two local ports are bind + 2p - 2 and bind + 2p - 1: both must be ports.
  const long long highest = 0xFFFF - (2 * p - 1);
  if (bind > highest)
    throw std::runtime_error(SettingsNumberError(ini, "clou", "bind_port" + n, std::to_string(bind), 1, highest));
  if (server != 0) {
    a.remotePort = static_cast<std::uint16_t>(server);
    a.initLocalPort = static_cast<std::uint16_t>(bind + 2 * p - 1);
    a.workLocalPort = static_cast<std::uint16_t>(bind + 2 * p - 2);
  } else {
    a.remotePort = static_cast<std::uint16_t>(bind + 2 * p - 2);
    a.workLocalPort = static_cast<std::uint16_t>(bind + 2 * p - 1);
  }
  return a;
}

std::string BenchInitCommand(const TSerialParams& p) {
  // Any parity other than odd or even is sent as 'n'. The data bits are always 8.
  const char parity = p.parity == kParityOdd ? 'o' : p.parity == kParityEven ? 'e' : 'n';
  return "init " + std::to_string(p.baud) + " " + parity + " 8 " + std::to_string(p.stopBits);
}

TClouSocketPort::TClouSocketPort(const std::string& text) : TClouSocketPort(text, TIniFile(settingsFilePath())) {}

TClouSocketPort::TClouSocketPort(const std::string& text, const TIniFile& settings)
    : params_(ParseSerialParams(TRS232::Defaults(), text)) {
  if (!SerialParamsInRange(params_)) throw std::runtime_error(kSerialParamError);
  // The port number of the parameter text is the place on the benches.
  address_ = BenchAddressFor(params_.port, settings);
}

TClouSocketPort::~TClouSocketPort() { Close(); }

TSocket TClouSocketPort::bindUdp(std::uint16_t localPort) const {
  TSocket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) throw std::runtime_error("Ошибка создания сокета");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(localPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    throw std::runtime_error("Ошибка подключения сокета к логическому порту: " + std::to_string(localPort));
  return s;
}

int TClouSocketPort::Open() {
  // Drops any socket left from an earlier Open, so that Open can be called again.
  socket_.Close();
  if (LinkEventsWanted())
    ReportLinkLine(LinkLineKind::Network, "стенд " + address_.serverIp + ":" + std::to_string(address_.remotePort) +
                                              ", место " + std::to_string(address_.placeInBench));
  try {
    openSockets();
  } catch (const std::exception& e) {
    ReportLinkLine(LinkLineKind::Network, e.what());
    throw;
  }
  return 0;
}

void TClouSocketPort::openSockets() {
  const sockaddr_in server = ipv4(address_.serverIp, address_.remotePort);
  if (address_.initLocalPort != 0) {
    // The set-up command goes twice: the bench server drops the odd datagram while it
    // switches the place's line.
    const std::string command = BenchInitCommand(params_);
    TSocket init = bindUdp(address_.initLocalPort);
    ReportLinkLine(LinkLineKind::Network, "настройка линии места: " + command);
    for (int i = 0; i < 2; ++i)
      ::sendto(init.fd(), command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  }
  socket_ = bindUdp(address_.workLocalPort);
}

void TClouSocketPort::Close() {
  if (!socket_.valid()) return;
  ReportLinkLine(LinkLineKind::Network, "сокет стенда закрыт");
  ::shutdown(socket_.fd(), SHUT_RDWR);
  socket_.Close();
  sleepMs(10);
}

int TClouSocketPort::Write(const std::uint8_t* buffer, int length) {
  if (!socket_.valid()) return 0;
  // The socket must become writable within 2 s, or the write throws instead of returning a short
  // count.
  if (socket_.WaitWritable(2000) != 1) throw std::runtime_error("Проблемы с передачей данных");
  // The IP text is parsed again on each write, so a malformed address also throws here.
  const sockaddr_in server = ipv4(address_.serverIp, address_.remotePort);
  const ssize_t n = ::sendto(socket_.fd(), buffer, static_cast<std::size_t>(length), 0,
                             reinterpret_cast<const sockaddr*>(&server), sizeof server);
  // The bench relays the datagram onto the place's serial line; give it that time.
  sleepMs(50);
  // A failed sendto returns 0, which the caller sees as a short write.
  return n < 0 ? 0 : static_cast<int>(n);
}

// Bytes of one datagram (0 when none came within waitMs); checks the cancel button
// every 10 ms.
int TClouSocketPort::receiveDatagram(std::uint8_t* buffer, int room, int waitMs) {
  const std::int64_t deadline = monotonicMs() + waitMs;
  for (;;) {
    const int ready = socket_.WaitReadable(10);
    ui().processEvents();
    if (ui().waitCancelled()) throw std::runtime_error(kCancelledByUser);
    if (ready > 0) break;
    // The deadline is checked only after a 10 ms poll, so even a wait of 0 polls once.
    if (monotonicMs() >= deadline) return 0;
  }
  // Readiness is already known, so the read does not block. The part of a datagram longer than
  // room is lost, as UDP recv discards it.
  const ssize_t n = ::recv(socket_.fd(), buffer, static_cast<std::size_t>(room), MSG_DONTWAIT);
  return n > 0 ? static_cast<int>(n) : 0;
}

int TClouSocketPort::Read(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (!socket_.valid()) return 0;
  // The wait is the caller's timeout if given, else the parameter text's answer timeout, else 4000
  // ms.
  int wait = timeoutMs > 0 ? timeoutMs : params_.answerTimeout > 0 ? static_cast<int>(params_.answerTimeout) : 4000;
  int got = 0;
  while (got < maxLength) {
    const int n = receiveDatagram(buffer + got, maxLength - got, wait);
    if (n == 0) break;
    got += n;
    // After the first datagram, only a 200 ms gap is allowed before the answer counts as complete.
    wait = 200;
    sleepMs(1);
  }
  return got;
}
