#include "Com.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Clock.h"
#include "ComPorts.h"
#include "Ui.h"

namespace {

// Linux has no driver-wide receive FIFO setting for the program to read; the
// default level applies.
const std::uint32_t kFifoFactor = FifoFactor(0);

constexpr const char* kOpenError = "Ошибка открытия порта:";
constexpr const char* kComProblem = "Проблемы с COM портом";

TSerialParams makeParams(std::uint8_t port, std::uint32_t baud, std::uint8_t parity, std::uint8_t handshake,
                         std::uint32_t answer, std::uint32_t interval, std::uint8_t echo) {
  TSerialParams p;
  p.port = port;
  p.baud = baud;
  p.parity = parity;
  p.handshake = handshake;
  p.stopBits = 1;
  p.answerTimeout = answer;
  p.interCharTimeout = interval;
  p.echo = echo;
  return p;
}

}  // namespace

TCom::TCom(std::uint8_t type, const TSerialParams& defaults, const std::string& text)
    : TCom(type, ParseSerialParams(defaults, text)) {}

TCom::TCom(std::uint8_t type, const TSerialParams& params)
    : type_(type), params_(params), timeouts_(ComputeSerialTimeouts(params, kFifoFactor)) {
  Check(true);
}

TCom::~TCom() { TCom::Close(); }

void TCom::Check(bool variantOk) const {
  if (!variantOk || !SerialParamsInRange(params_)) throw std::runtime_error(kSerialParamError);
}

std::uint8_t TCom::PortNumber() const {
  return type_ == kPortRS232 || type_ == kPortOpto || type_ == kPortRS485 ? params_.port : 0;
}

std::string TCom::DeviceName() const { return "COM" + std::to_string(params_.port); }

int TCom::Open() {
  if (device_.isOpen()) {
    device_.purge();
    return 0;
  }
  const std::string path = ComDevicePath(params_.port);
  const int error = path.empty() ? ENOENT : device_.open(path);
  // The first line is the one engineers know; the second tells a missing adapter from
  // a port another program holds and from a missing dialout membership.
  if (error != 0)
    throw std::runtime_error(kOpenError + DeviceName() + "\n" +
                             SerialOpenFailureText(error, ComDeviceShownPath(params_.port)));
  // A port that cannot take its line settings is not used at the driver's old speed.
  if (!device_.configure(params_)) {
    device_.close();
    throw std::runtime_error(kOpenError + DeviceName());
  }
  applyHandshake();
  timeouts_ = ComputeSerialTimeouts(params_, kFifoFactor);
  device_.purge();
  return 0;
}

void TCom::applyHandshake() {
  manualRtsToggle_ = false;
  switch (params_.handshake) {
    case kHandshakeSupply:
    case kHandshakeHard:
      device_.setDtr(true);
      device_.setRts(true);
      break;
    case kHandshakeToggle:
      // Where the driver cannot switch RTS itself, the port raises it around each write.
      if (!device_.enableDriverRtsToggle()) {
        manualRtsToggle_ = true;
        device_.setRts(false);
      }
      break;
    default:
      device_.setDtr(false);
      device_.setRts(false);
      break;
  }
}

void TCom::Close() { device_.close(); }

void TCom::Purge() { device_.purge(); }

void TCom::pumpAndCheckCancel() {
  ui().processEvents();
  if (ui().waitCancelled()) throw std::runtime_error(kCancelledByUser);
}

int TCom::readUntil(std::uint8_t* buffer, int maxLength, TReadEnd end) {
  int got = 0;
  while (got < maxLength) {
    const std::int64_t left = end.EndUs() - monotonicUs();
    if (left <= 0) break;
    // Millisecond steps for the user interface; the last step only as long as is left.
    const int ready = device_.waitReadableUs(std::min<std::int64_t>(left, 1000));
    pumpAndCheckCancel();
    if (ready < 0) throw std::runtime_error(kComProblem);
    if (ready == 0) continue;
    const int n = device_.readSome(buffer + got, maxLength - got);
    if (n < 0) throw std::runtime_error(kComProblem);
    if (n > 0) {
      got += n;
      end.Arrived(buffer, got, monotonicUs());
    }
  }
  return got;
}

TReadEnd::Limits TCom::readLimits(int maxLength, int timeoutMs) const {
  TReadEnd::Limits l;
  const std::uint64_t totalMs =
      ReadConstantTimeout(timeouts_, timeoutMs) + timeouts_.perByte * static_cast<std::uint64_t>(maxLength);
  l.totalUs = static_cast<std::int64_t>(totalMs) * 1000;
  l.gapUs = static_cast<std::int64_t>(timeouts_.interChar) * 1000;
  l.confirmUs = ConfirmSilenceUs(params_);
  return l;
}

int TCom::Read(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (!device_.isOpen() || maxLength <= 0) return 0;
  return readUntil(buffer, maxLength, TReadEnd(monotonicUs(), readLimits(maxLength, timeoutMs), nullptr));
}

int TCom::ReadAnswer(std::uint8_t* buffer, int maxLength, int timeoutMs, const TAnswerEnd& answer) {
  if (!device_.isOpen() || maxLength <= 0) return 0;
  return readUntil(buffer, maxLength, TReadEnd(monotonicUs(), readLimits(maxLength, timeoutMs), &answer));
}

// With a timeout, a silent line is given that long; the first byte moves the deadline to
// the wire time of the rest of an answer that came in late in a short wait.
int TCom::ReadStrict(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (timeoutMs <= 0) return Read(buffer, maxLength, timeoutMs);
  if (!device_.isOpen() || maxLength <= 0) return 0;
  TReadEnd::Limits l = readLimits(maxLength, timeoutMs);
  l.totalUs = std::int64_t{timeoutMs} * 1000;
  l.afterFirstByteUs =
      static_cast<std::int64_t>(timeouts_.perByte * static_cast<std::uint64_t>(maxLength) + timeouts_.interChar) * 1000;
  return readUntil(buffer, maxLength, TReadEnd(monotonicUs(), l, nullptr));
}

int TCom::writeAll(const std::uint8_t* buffer, int length) {
  const std::int64_t deadline = monotonicMs() + static_cast<std::int64_t>(timeouts_.constant) + length;
  int sent = 0;
  while (sent < length && monotonicMs() < deadline) {
    const int ready = device_.waitWritable(1);
    pumpAndCheckCancel();
    if (ready < 0) break;  // the line is gone: what was sent is all there is
    if (ready == 0) continue;
    const int n = device_.writeSome(buffer + sent, length - sent);
    if (n < 0) break;
    sent += n;
  }
  return sent;
}

void TCom::waitTransmitterEmpty() {
  const std::int64_t limit = monotonicMs() + 1000;
  while (!device_.transmitterEmpty()) {
    if (monotonicMs() > limit) {
      device_.setRts(false);
      throw std::runtime_error(kComProblem);
    }
    sleepMs(1);
  }
}

int TCom::Write(const std::uint8_t* buffer, int length) {
  if (!device_.isOpen()) return 0;
  if (manualRtsToggle_) device_.setRts(true);
  const int sent = writeAll(buffer, length);
  if (manualRtsToggle_) {
    waitTransmitterEmpty();
    device_.setRts(false);
  }
  if (params_.echo == 0 || sent != length) return sent;
  // The line hands every byte back: take it off the line, and call the frame lost
  // unless exactly what was sent came back.
  std::vector<std::uint8_t> echo(static_cast<std::size_t>(length));
  const int back = Read(echo.data(), length, 0);
  if (back != length || std::memcmp(echo.data(), buffer, static_cast<std::size_t>(length)) != 0) return 0;
  return sent;
}

bool TCom::SameSettings(const TPort& other) const {
  const auto* com = dynamic_cast<const TCom*>(&other);
  return com && com->type_ == type_ && com->params_ == params_;
}

TSerialParams TRS232::Defaults() { return makeParams(1, 9600, kParityNone, kHandshakeNone, 0, 0, 0); }
TRS232::TRS232(const std::string& text) : TCom(kPortRS232, Defaults(), text) {}
TRS232::TRS232(const TSerialParams& params) : TCom(kPortRS232, params) {}

TSerialParams TOpto::Defaults() { return makeParams(1, 2400, kParityEven, kHandshakeSupply, 0, 0, 0); }
TOpto::TOpto(const std::string& text) : TCom(kPortOpto, Defaults(), text) {
  const auto& p = Params();
  Check(p.baud == 2400 && p.parity == kParityEven && p.handshake == kHandshakeSupply && p.stopBits == 1);
}

TSerialParams TRS485::Defaults() { return makeParams(1, 9600, kParityNone, kHandshakeSupply, 0, 0, 0); }
TRS485::TRS485(const std::string& text) : TCom(kPortRS485, Defaults(), text) {}

TSerialParams TPLCModem::Defaults() { return makeParams(1, 300, kParityNone, kHandshakeNone, 2000, 100, 0); }
TPLCModem::TPLCModem(const std::string& text) : TCom(kPortPLCModem, Defaults(), text) {}

TSerialParams TComWithEcho::Defaults() { return makeParams(1, 9600, kParityNone, kHandshakeNone, 0, 0, 1); }
TComWithEcho::TComWithEcho(const std::string& text, std::uint8_t type) : TCom(type, Defaults(), text) {
  Check(Params().handshake == kHandshakeNone);
}
