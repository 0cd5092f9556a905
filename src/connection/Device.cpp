#include "Device.h"

#include <vector>

#include "Cp1251.h"
#include "Description.h"
#include "Ui.h"

namespace {

constexpr std::uint8_t kFnRead = 0x03;
constexpr std::uint8_t kFnWrite = 0x10;
constexpr std::uint8_t kFnPassword = 0x1F;
constexpr std::uint8_t kFnCloseAccess = 0x20;
constexpr std::uint8_t kFnModuleChannel = 0x32;
constexpr std::uint8_t kChannelToMeter = 0xFF;

// Rethrows a device error as a plain error with the same text, so that callers that
// look for TDeviceException do not take it for the answer they test for.
[[noreturn]] void rethrowPlain(const TDeviceException& e) { throw std::runtime_error(e.what()); }

}  // namespace

class TDevice::BusyGuard {
 public:
  explicit BusyGuard(bool& busy) : busy_(busy) {
    // A timer or a pumped event must not start a second exchange on the line while
    // the port waits for the first one's answer.
    if (busy_) throw std::runtime_error("Обмен с прибором уже выполняется");
    busy_ = true;
  }
  ~BusyGuard() { busy_ = false; }

 private:
  bool& busy_;
};

std::string PasswordBytes(const std::string& text) {
  const auto cp = utf8ToCp1251(text);
  if (!cp) throw std::runtime_error("Пароль содержит недопустимые символы");
  std::string bytes = *cp;
  bytes.resize(8, ' ');
  return bytes;
}

TDevice::TDevice() : Connection(std::make_unique<TConnection>()) {}
TDevice::~TDevice() = default;

std::uint8_t TDevice::runExchange(TFrameRequest& request) {
  BusyGuard busy(busy_);
  const std::uint8_t status = Connection->Exchange(request);
  AnswerLength = request.answerLength;
  AnswerData = request.answer ? request.answer + 4 : nullptr;
  if (status != 0) throw TDeviceException(status);
  return status;
}

const std::uint8_t* TDevice::ReadParam(std::uint8_t param, std::uint8_t sub, int timeout) {
  const std::uint8_t body[] = {0, static_cast<std::uint8_t>(kFnRead + 16 * (Phase & 3)), param, sub, 0, 0};
  // A caller that says more of the same ("Чтение данных... (блок 5 из 28)") keeps its text.
  if (ui().waitExists() && ui().waitStatus().rfind("Чтение данных...", 0) != 0) ui().setWaitStatus("Чтение данных...");
  TFrameRequest r;
  r.body = body;
  r.bodyLength = sizeof body;
  r.timeout = timeout;
  runExchange(r);
  return AnswerData;
}

const std::uint8_t* TDevice::Request(std::uint8_t function, std::uint8_t param, std::uint8_t sub, int timeout,
                                     int length, const std::uint8_t* data) {
  // The body with its placeholder must fit the request's length byte; the engine then
  // refuses anything that would not fit its 254-byte frame.
  if (length < 0 || length > 255 - 4) throw std::runtime_error(ExchangeFailureText(1));
  std::vector<std::uint8_t> body{0, function, param, sub};
  for (int i = 0; i < length; ++i) body.push_back(data[i]);
  if (ui().waitExists() && ui().waitStatus().rfind("Запись данных...", 0) != 0) ui().setWaitStatus("Запись данных...");
  TFrameRequest r;
  r.body = body.data();
  r.bodyLength = static_cast<std::uint8_t>(body.size());
  r.timeout = timeout;
  runExchange(r);
  return AnswerData;
}

const std::uint8_t* TDevice::WriteParam(std::uint8_t param, std::uint8_t sub, int timeout, int length,
                                        const std::uint8_t* data) {
  return Request(kFnWrite, param, sub, timeout, length, data);
}

bool TDevice::TryPassword(int level, const std::string& password) {
  const std::string bytes = PasswordBytes(password);
  try {
    Request(kFnPassword, 0, static_cast<std::uint8_t>(level), 0, 8, reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return true;
  } catch (const TDeviceException& e) {
    if (e.Code == 3) return false;
    rethrowPlain(e);
  }
}

void TDevice::Authorize(int flags) {
  if (flags == 0) return;
  if ((flags & kAuthDefaultMain) && TryPassword(kLevelMain, kDefaultPassword)) return;
  if ((flags & kAuthDefaultAdditional) && TryPassword(kLevelAdditional, kDefaultPassword)) return;
  const bool promptMain = flags & kAuthPromptMain;
  const bool promptAdditional = flags & kAuthPromptAdditional;
  if (!promptMain && !promptAdditional) throw TDeviceException(4);
  std::string prompt = "Введите основной пароль";
  if (promptAdditional)
    prompt = (flags & kAuthPromptAdditionalOnly) ? "Введите дополнительный пароль"
                                                 : "Введите основной или дополнительный пароль";
  const bool controller = Connection->ControllerMode;
  const std::string caption = controller ? "Пароль контроллера" : "Пароль счетчика";
  // A wrong password (the meter answers 3) asks again until accepted or cancelled; the
  // prompt that comes back says so, or it looks as if the typing had been lost.
  const std::string again =
      std::string(controller ? "Пароль не принят контроллером." : "Пароль не принят счетчиком.") + "\n" + prompt;
  for (bool first = true;; first = false) {
    const auto entered = ui().askPassword(caption, first ? prompt : again);
    if (!entered) throw TDeviceException(4);
    if (promptMain && TryPassword(kLevelMain, *entered)) return;
    if (promptAdditional && TryPassword(kLevelAdditional, *entered)) return;
  }
}

void TDevice::CloseAccess() {
  SkipEchoCheckOnce();
  Request(kFnCloseAccess, 0, 0, 0, 0, nullptr);
}

void TDevice::ChangePassword(const std::string& text) {
  std::string password = text;
  int level = kLevelMain;
  if (text.empty()) {
    const auto change = ui().askNewPassword(Connection->ControllerMode ? "Изменение пароля контроллера"
                                                                        : "Изменение пароля счетчика");
    if (!change) return;
    password = change->password;
    level = change->level == kLevelAdditional ? kLevelAdditional : kLevelMain;
  }
  const std::string bytes = PasswordBytes(password);
  // The meter wants the current password of the level being changed.
  Authorize(level == kLevelAdditional ? 0x8A : 0x85);
  TAccessGuard access(*this);
  WriteParam(37, static_cast<std::uint8_t>(level), 0, 8, reinterpret_cast<const std::uint8_t*>(bytes.data()));
  access.Close();
}

int TDevice::GetDeviceType() {
  try {
    ReadParam(0);
  } catch (const TDeviceException& e) {
    if (e.Code == 2) return 100;
    rethrowPlain(e);
  }
  if (DataLength() < 2) throw std::runtime_error(TDeviceException::MessageFor(5));
  DeviceTypeCode = static_cast<std::uint16_t>(AnswerData[0] | (AnswerData[1] << 8));
  switch (DeviceTypeCode) {
    case 0x0101: return 1;
    case 0x0102: return 2;
    case 0x0103: return 3;
    case 0x0104: return 4;
    case 0x0106: return 5;
    case 0x0107: return 6;
    case 0x0003: return 7;
    default: return 100;
  }
}

int TDevice::ReadSoftwareVersion() {
  ReadParam(20);
  // The firmware number is four characters; an answer with fewer is damaged, not
  // firmware 0 (which would pass every gate that compares against it).
  if (DataLength() < 4) throw std::runtime_error(TDeviceException::MessageFor(5));
  int version = 0;
  for (int i = 0; i < 4; ++i)
    if (AnswerData[i] >= '0' && AnswerData[i] <= '9') version = version * 10 + (AnswerData[i] - '0');
  return version;
}

int TDevice::OpenModuleChannel(int slot, int mode) {
  const std::uint8_t zero = 0;
  SkipEchoCheckOnce();
  try {
    Request(kFnModuleChannel, kChannelToMeter, 0, 0, 1, &zero);
  } catch (const std::exception&) {
    // Whatever channel was open before is gone either way.
  }
  try {
    Request(kFnModuleChannel, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(mode), 0, 1, &zero);
  } catch (const TDeviceException& e) {
    if (e.Code == 3) return -1;
    rethrowPlain(e);
  }
  return slot;
}

void TDevice::CloseModuleChannel() {
  const std::uint8_t zero = 0;
  SkipEchoCheckOnce();
  try {
    Request(kFnModuleChannel, kChannelToMeter, 0, 0, 1, &zero);
  } catch (const std::exception&) {
    // Routing back to the meter is best effort: a module that went away leaves the
    // meter talking to us anyway.
  }
}

int TDevice::Connect(const std::string& description) {
  BusyGuard busy(busy_);
  return ConnectDescription(*Connection, description);
}

void TDevice::Disconnect() {
  if (ui().waitExists()) ui().setWaitStatus("Разрыв связи...");
  Connection->Port->Close();
}

void TDevice::ReleasePort() {
  Disconnect();
  Connection->Port = std::make_unique<TUnknownPort>();
}

TAccessGuard::~TAccessGuard() {
  if (closed_ || !device_.Connection->LinkAnswered()) return;
  try {
    device_.CloseAccess();
  } catch (const std::exception&) {
    // The error that ended the flow is the one the user must see.
  }
}

void TAccessGuard::Close() {
  closed_ = true;
  device_.CloseAccess();
}
