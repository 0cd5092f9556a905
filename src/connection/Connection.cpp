#include "Connection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Clock.h"
#include "Crc16.h"
#include "Ui.h"
#include "com/ReadEnd.h"

namespace {

// Body of the pre-frame that wakes a module controller: function 0x21, then the
// bytes 37 08 24 80 the controller expects.
constexpr std::uint8_t kPreFrameBody[] = {0x00, 0x21, 0x37, 0x08, 0x24, 0x80};

constexpr std::uint8_t kFlagsSerial = 0x00;
constexpr std::uint8_t kFlagsExtendedNet = 0x03;
constexpr std::uint8_t kFlagsExtendedSerial = 0x01;

}  // namespace

const char* ExchangeFailureText(int code) {
  switch (code) {
    case 0: return "Ошибка при конфигурировании порта";
    case 1: return "Ошибка при передаче";
    case 2: return "Нет связи с электросчетчиком";
    case 3: return "Ошибка CRC в принятом сообщении";
    default: return "Принято эхо от передатчика\nВозможно неправильно выбран тип интерфейса";
  }
}

TConnection::TConnection() : Port(std::make_unique<TUnknownPort>()) {}
TConnection::~TConnection() = default;

// Offset of the byte just before the function code: where the answer pointer points.
int TConnection::slotOffset() const {
  const bool ext = ExtendedProtocol == 1;
  if (!UseSerialNumber) return ext ? 6 : 0;
  return ext ? 12 : 10;
}

// Offset of the serial number in the serial-number modes.
int TConnection::addressOffset() const { return ExtendedProtocol == 1 ? 5 : 3; }

int TConnection::buildFrame(const TFrameRequest& request, std::uint8_t* frame) {
  const int bodyBytes = request.bodyLength - 1;
  const int slot = slotOffset();
  const int length = slot + 1 + bodyBytes + 2;
  if (request.bodyLength < 1 || length > kBufferSize) throw std::runtime_error(ExchangeFailureText(1));
  const bool ext = ExtendedProtocol == 1;
  if (!UseSerialNumber && !ext) {
    frame[0] = NetAddress;
  } else {
    frame[0] = 0xFF;
    frame[1] = 0x7F;
    frame[2] = !ext ? kFlagsSerial : (UseSerialNumber ? kFlagsExtendedSerial : kFlagsExtendedNet);
    if (ext) {
      frame[3] = static_cast<std::uint8_t>(length);
      if (!request.complement) ++SequenceCounter;
      frame[4] = request.complement ? static_cast<std::uint8_t>(~SequenceCounter) : SequenceCounter;
    }
    if (UseSerialNumber) {
      std::string sn = SerialNumber;
      sn.resize(8, '?');
      std::memcpy(frame + addressOffset(), sn.data(), 8);
    } else {
      frame[5] = 0x00;
      frame[6] = NetAddress;
    }
  }
  std::memcpy(frame + slot + 1, request.body + 1, static_cast<std::size_t>(bodyBytes));
  PutCrc(frame, static_cast<std::size_t>(length - 2), UseSerialNumber || ext);
  return length;
}

void TConnection::AddListener(TFrameListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void TConnection::RemoveListener(TFrameListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TConnection::notify(FrameDirection direction, const std::uint8_t* bytes, int length, FrameVerdict verdict) {
  if (!observer_ && listeners_.empty()) return;
  const std::int64_t now = monotonicMs();
  if (observer_) observer_(direction, bytes, length, now);
  if (listeners_.empty()) return;
  const TFrameEvent event{direction, bytes, length, now, verdict, BodyOffset()};
  // A listener may remove itself (a monitor window closing) while it is told.
  const auto listeners = listeners_;
  for (auto* l : listeners) l->OnFrame(event);
}

// The verdict on n received bytes whose attempt ended with failure code (0 = passed).
FrameVerdict TConnection::verdictOf(int code, int n) const {
  if (code == 0) return FrameVerdict::Ok;
  if (code == 4) return FrameVerdict::Echo;
  if (n < slotOffset() + 6) return FrameVerdict::TooShort;
  const bool complemented = UseSerialNumber || ExtendedProtocol == 1;
  if (CrcMatches(rx_.data(), static_cast<std::size_t>(n), complemented)) return FrameVerdict::BadHeader;
  const bool wildcard = UseSerialNumber && SerialNumber.find('?') != std::string::npos;
  return wildcard ? FrameVerdict::Collision : FrameVerdict::BadCrc;
}

// Offered to the port while an answer comes in: the bytes of this read land in the
// receive buffer at offset, after those of earlier reads of the same answer.
class TConnection::AnswerCheck final : public TAnswerEnd {
 public:
  AnswerCheck(const TConnection& c, const std::uint8_t* frame, int frameLength, int offset)
      : c_(c), frame_(frame), frameLength_(frameLength), offset_(offset) {}
  bool Complete(const std::uint8_t*, int n) const override {
    return c_.wholeAnswer(frame_, frameLength_, offset_ + n);
  }

 private:
  const TConnection& c_;
  const std::uint8_t* frame_;
  int frameLength_;
  int offset_;
};

// The first n bytes of the receive buffer are an answer the checks will pass. The frame
// itself coming back never counts: it may be an echo with the answer still to follow,
// so such bytes wait for the gap as they always did.
bool TConnection::wholeAnswer(const std::uint8_t* frame, int frameLength, int n) const {
  return n >= slotOffset() + 6 && validate(frame, frameLength, n, true, false) == 0;
}

int TConnection::receive(const std::uint8_t* frame, int frameLength, int timeout, int perReadCap, bool probe) {
  const auto cap = [&](int got) { return std::min(kBufferSize - got, perReadCap); };
  // A probe's timeout is the whole wait for a silent mask, whatever the port's own. A
  // probe also keeps the full gap: a second meter answering just after the first is a
  // collision the search must see, not a tail to cut off.
  const auto read = [&](int got, int wait) {
    std::uint8_t* into = rx_.data() + got;
    if (probe) return Port->ReadStrict(into, cap(got), wait);
    if (!EarlyFrameEnd) return Port->Read(into, cap(got), wait);
    return Port->ReadAnswer(into, cap(got), wait, AnswerCheck(*this, frame, frameLength, got));
  };
  if (ExtendedProtocol != 1) return read(0, timeout);
  // The extended header says how long the answer is; wait for the whole of it, but
  // trust the length byte only once it has arrived.
  int got = 0;
  int wait = timeout;
  while (got < kBufferSize) {
    if (cap(got) <= 0) break;
    const int n = read(got, wait);
    if (n <= 0) break;
    got += n;
    wait = 500;
    if (got >= 4 && got >= rx_[3]) break;
  }
  return got;
}

// 0 when the answer passes, else failure code 3 (CRC, header) or 4 (echo).
int TConnection::validate(const std::uint8_t* frame, int frameLength, int n, bool echoArmed, bool probe) const {
  const bool ext = ExtendedProtocol == 1;
  const bool complemented = UseSerialNumber || ext;
  if (!CrcMatches(rx_.data(), static_cast<std::size_t>(n), complemented)) return 3;
  if (echoArmed && n == frameLength && std::memcmp(rx_.data(), frame, static_cast<std::size_t>(n)) == 0) return 4;
  if (rx_[0] != frame[0] || (rx_[1] & 0x7F) != frame[1]) return 3;
  if ((UseSerialNumber || ext) && rx_[2] != frame[2]) return 3;
  if (ext) {
    if (rx_[3] != n || rx_[4] != frame[4]) return 3;
    if (!UseSerialNumber && (rx_[6] != frame[6] || (rx_[7] & 0x7F) != frame[7])) return 3;
  }
  if (UseSerialNumber && !probe) {
    const int fn = addressOffset() + 8;
    if ((rx_[fn] & 0x7F) != frame[fn]) return 3;
  }
  return 0;
}

std::uint8_t TConnection::succeed(TFrameRequest& request, int frameLength, int n) {
  ++stats_.successful;
  stats_.bytesSent += static_cast<std::uint32_t>(frameLength);
  stats_.bytesReceived += static_cast<std::uint32_t>(n);
  stats_.LastSuccessTime = nowDateTime();
  linkAnswered_ = true;
  if (UseSerialNumber) LastAnswerText.assign(reinterpret_cast<const char*>(rx_.data()) + addressOffset(), 8);
  const int slot = slotOffset();
  request.answer = rx_.data() + slot;
  request.answerLength = static_cast<std::uint8_t>(n - 2 - slot);
  rx_[static_cast<std::size_t>(n - 2)] = 0;
  const bool same = (rx_[slot + 1] & 0x7F) == request.body[1] && rx_[slot + 2] == request.body[2];
  return same ? rx_[slot + 3] : 8;
}

// Runs the controller pre-frame; true (with its status) when that ends the request.
bool TConnection::runPreFrame(TFrameRequest& request, std::uint8_t& status) {
  TFrameRequest pre;
  pre.body = kPreFrameBody;
  pre.bodyLength = sizeof kPreFrameBody;
  pre.timeout = request.timeout;
  pre.singleAttempt = request.singleAttempt;
  pre.complement = true;
  status = Exchange(pre);
  if (status == 0) return false;
  request.answer = pre.answer;
  request.answerLength = pre.answerLength;
  return true;
}

// "Отмена" pressed while the last bytes of a broken answer came in: the person stopped
// the exchange, and that is what it ended with, not the CRC of half an answer.
void TConnection::throwIfCancelled() {
  if (ui().waitCancelled()) throw std::runtime_error(kCancelledByUser);
}

std::uint8_t TConnection::run(TFrameRequest& request, bool probe) {
  if (!Port) {
    LastAnswerText = "0";
    throw std::runtime_error(ExchangeFailureText(0));
  }
  if (probe) request.complement = false;
  if (stats_.FirstExchangeTime == 0) stats_.FirstExchangeTime = nowDateTime();
  const bool echoArmed = !SkipEchoCheck;
  SkipEchoCheck = false;
  linkAnswered_ = false;
  const int perReadCap = probe ? request.answerLength : kBufferSize;
  std::array<std::uint8_t, kBufferSize> frame{};
  const int frameLength = buildFrame(request, frame.data());
  const int minimum = slotOffset() + 6;  // header, function, parameter, status, CRC
  const int attempts = request.singleAttempt ? 1 : Retries + 1;
  int code = 2;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) throwIfCancelled();
    std::uint8_t preStatus = 0;
    if (!probe && ControllerMode && !request.complement && runPreFrame(request, preStatus)) return preStatus;
    ++stats_.transactions;
    Port->Purge();
    rx_.fill(0xFF);
    notify(FrameDirection::Sent, frame.data(), frameLength, FrameVerdict::Sent);
    if (Port->Write(frame.data(), frameLength) != frameLength) {
      code = 1;
      ++stats_.transmitErrors;
      continue;
    }
    const int n = std::clamp(receive(frame.data(), frameLength, request.timeout, perReadCap, probe), 0, kBufferSize);
    if (n == 0 || (n < 6 && !probe)) {
      code = 2;
      ++stats_.receiveErrors;
      if (n > 0) notify(FrameDirection::Received, rx_.data(), n, FrameVerdict::TooShort);
      continue;
    }
    if (n < 6) ++stats_.receiveErrors;
    code = n < minimum ? 3 : validate(frame.data(), frameLength, n, echoArmed, probe);
    notify(FrameDirection::Received, rx_.data(), n, verdictOf(code, n));
    if (code == 4) ++stats_.echoes;
    if (code == 3 && n >= 6) ++stats_.crcErrors;
    if (code == 0) return succeed(request, frameLength, n);
  }
  LastAnswerText = std::to_string(code);
  linkAnswered_ = false;
  throwIfCancelled();
  throw std::runtime_error(ExchangeFailureText(code));
}

std::uint8_t TConnection::Exchange(TFrameRequest& request) { return run(request, false); }

std::uint8_t TConnection::ProbeExchange(TFrameRequest& request) { return run(request, true); }
