// The operation envelope every device operation of the module dialog runs in, and the
// access procedure of its writes.
#include <optional>

#include "Cp1251.h"
#include "ExtModExchange.h"
#include "ExtModOperations.h"
#include "Ui.h"

namespace extmod {

namespace {

constexpr int kAuthorizeMain = kAuthDefaultMain | kAuthPromptMain;  // 5
constexpr int kAuthorizeAny = kAuthDefaultMain | kAuthDefaultAdditional | kAuthPromptMain | kAuthPromptAdditional;  // 15

// A GSM module on a two-slot meter sits behind the switched channel; every other module
// is reached through the meter itself.
bool behindChannel(const ExtModModel& m) { return m.moduleCode == kModGsm && m.twoSlot; }

// The closing steps: whatever happened, the link goes back to the meter and is closed.
// Their own errors are of no interest to the person (the first error is the one shown).
void closeEnvelope(TDevice& device, const ExtModModel& model) {
  // After "Отмена" the port refuses every request; the meter would stay switched to the
  // module and answer for it on the next connection.
  TCancelPause routeBack;
  device.Connection->ControllerMode = false;
  if ((model.moduleCode == kModGsm || model.moduleCode == kModNbIot) && model.channel >= 0) {
    try {
      device.CloseModuleChannel();
    } catch (const std::exception&) {
    }
  }
}

void disconnectQuietly(TDevice& device) {
  try {
    device.Disconnect();
  } catch (const std::exception&) {
  }
}

}  // namespace

TModuleLink::TModuleLink(const std::string& connection)
    : open_([connection](TDevice& device) { device.Connect(connection); }) {}
TModuleLink::TModuleLink(const char* connection) : TModuleLink(std::string(connection)) {}
TModuleLink::TModuleLink(std::function<void(TDevice&)> open) : open_(std::move(open)) {}

void RunInEnvelope(TDevice& device, ExtModModel& model, const TModuleLink& link, int channelMode,
                   const std::function<void()>& requests, WaitWindow waitWindow) {
  std::optional<TWait> wait;
  if (waitWindow == WaitWindow::Shown) wait.emplace();
  try {
    link.Open(device);
  } catch (const std::exception&) {
    disconnectQuietly(device);
    throw;
  }
  try {
    if (behindChannel(model)) {
      // Once refused, the meter is not asked for the channel again in this dialog.
      if (model.channel >= 0) model.channel = device.OpenModuleChannel(model.channel, channelMode);
      device.Connection->ControllerMode = true;
    }
    requests();
  } catch (const std::exception&) {
    closeEnvelope(device, model);
    disconnectQuietly(device);
    throw;
  }
  closeEnvelope(device, model);
  device.Disconnect();
}

void ObtainAccess(TDevice& device, ExtModModel& model, int requirement) {
  const auto r = static_cast<std::uint32_t>(requirement);
  if ((model.accessMemo & r) == r) return;
  if (requirement == kNeedMain) {
    device.Authorize(kAuthorizeMain);
    model.accessMemo = 12;
  } else {
    device.Authorize(kAuthorizeAny);
    model.accessMemo = 8;
  }
}

// ---- shared pieces of Read and Write ----

Bytes ReadBlock(TDevice& device, std::uint8_t param, std::uint8_t sub, int minLength) {
  device.ReadParam(param, sub);
  const int length = device.DataLength();
  RequireLength(length, minLength);
  return Bytes(device.AnswerData, device.AnswerData + length);
}

void WriteBlock(TDevice& device, std::uint8_t param, std::uint8_t sub, const Bytes& data) {
  device.WriteParam(param, sub, 0, static_cast<int>(data.size()), data.data());
}

std::string ReadSerial(TDevice& device) {
  const Bytes b = ReadBlock(device, kParamSerial, 0);
  return std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(b.size(), 10)));
}

std::string ReadVersionText(TDevice& device, std::uint8_t sub) {
  const Bytes b = ReadBlock(device, kParamVersion, sub, 4);
  std::string text;
  for (std::size_t i = 0; i < 4 && b[i] != 0; ++i) text.push_back(static_cast<char>(b[i]));
  return cp1251ToUtf8(text);
}

TModuleAccess::TModuleAccess(TDevice& device, ExtModModel& model) : device_(device), model_(model) {
  model_.accessMemo = 0;
}

TModuleAccess::~TModuleAccess() { model_.accessMemo = 0; }

void TModuleAccess::Require(int requirement) {
  ObtainAccess(device_, model_, requirement);
  if (!guard_) guard_.emplace(device_);
}

void TModuleAccess::Close() {
  model_.accessMemo = 0;
  if (!guard_) return;
  guard_->Close();
}

}  // namespace extmod
