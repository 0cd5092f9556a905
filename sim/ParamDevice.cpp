#include "ParamDevice.h"

#include <algorithm>

#include "MeterProtocol.h"

namespace sim {

namespace {

// Block commands of the module parameter: a write starts something, nothing is kept.
// 240 restarts the module, 254 starts a time synchronisation, 255 a test transmission.
bool isBlockCommand(std::uint8_t sub) { return sub == 240 || sub == 254 || sub == 255; }

bool isWriteOnly(std::uint8_t param) { return param == kParamTime || param == kParamPassword; }

bool isWritable(std::uint8_t param) {
  switch (param) {
    case kParamAddress:
    case kParamInterface:
    case kParamTime:
    case kParamPassword:
    case kParamBlocks: return true;
    default: return false;
  }
}

}  // namespace

std::string passwordField(const std::string& text) {
  std::string field = text.substr(0, std::min(text.size(), kPasswordLength));
  field.resize(kPasswordLength, ' ');
  return field;
}

TParamDevice::TParamDevice(TAccessRules rules, TDeviceRole role) : rules_(std::move(rules)), role_(role) {
  rules_.password = passwordField(rules_.password);
  rules_.password2 = passwordField(rules_.password2);
}

TDeviceAnswer TParamDevice::handle(const TBytes& body, std::int64_t nowMs) {
  if (body.size() < 3) return {kStatusNoFunction, {}};
  if (isPreFrame(body)) return {kStatusOk, {}};
  const std::uint8_t function = body[0];
  const std::uint8_t param = body[1];
  const std::uint8_t sub = body[2];
  const TBytes data(body.begin() + 3, body.end());
  if (isReadFunction(function)) return read(param, sub, nowMs);
  switch (function) {
    case kFnWrite: return write(param, sub, data, nowMs);
    case kFnPassword: return login(sub, data, nowMs);
    case kFnEndAccess: level_ = -1; return {kStatusOk, {}};
    default: return {kStatusNoFunction, {}};
  }
}

int TParamDevice::accessLevel(std::int64_t nowMs) const {
  if (level_ < 0) return -1;
  if (rules_.accessTimeoutMs > 0 && nowMs - grantedAtMs_ > rules_.accessTimeoutMs) return -1;
  return level_;
}

const std::string& TParamDevice::password(int level) const {
  return level == 0 ? rules_.password : rules_.password2;
}

TDeviceAnswer TParamDevice::read(std::uint8_t param, std::uint8_t sub, std::int64_t nowMs) {
  if (!store_.knows(param)) return {kStatusNoParameter, {}};
  if (isWriteOnly(param)) return {kStatusNoFunction, {}};
  if (param == kParamBlocks && blocks_)
    if (auto answer = blocks_->read(store_, sub, nowMs)) return {answer->status, std::move(answer->data)};
  const TBytes* cell = store_.find(param, sub);
  // A block the module does not have is, for the module, a parameter it does not have.
  if (!cell) return {param == kParamBlocks ? kStatusNoParameter : kStatusBadArgument, {}};
  return {kStatusOk, *cell};
}

TDeviceAnswer TParamDevice::write(std::uint8_t param, std::uint8_t sub, const TBytes& data,
                                  std::int64_t nowMs) {
  const std::uint8_t status = checkWrite(param, sub, data.size(), nowMs);
  if (status != kStatusOk) return {status, {}};
  if (param == kParamBlocks && blocks_)
    if (const auto handled = blocks_->write(store_, sub, data, nowMs)) return {*handled, {}};
  storeWrite(param, sub, data);
  return {kStatusOk, {}};
}

std::uint8_t TParamDevice::checkWrite(std::uint8_t param, std::uint8_t sub, std::size_t length,
                                      std::int64_t nowMs) const {
  if (!store_.knows(param)) return kStatusNoParameter;
  if (!isWritable(param)) return kStatusNoFunction;
  const TBytes* cell = store_.find(param, sub);
  switch (param) {
    case kParamAddress:
    case kParamInterface:
      if (!cell) return kStatusBadArgument;
      if (!mayWrite(param, sub, nowMs)) return kStatusNoAccess;
      return length == cell->size() ? kStatusOk : kStatusBadData;
    case kParamTime:
      if (sub != 0 && sub != 2) return kStatusBadArgument;
      if (!mayWrite(param, sub, nowMs)) return kStatusNoAccess;
      return length == 6 ? kStatusOk : kStatusBadData;
    case kParamPassword:
      if (sub > 1) return kStatusBadArgument;
      if (!mayWrite(param, sub, nowMs)) return kStatusNoAccess;
      return length == kPasswordLength ? kStatusOk : kStatusBadData;
    default:
      return mayWrite(param, sub, nowMs) ? kStatusOk : kStatusNoAccess;
  }
}

// The main password opens everything; the additional one opens the interfaces, its own
// password change and the meter's network address, but not the clock setting, the module
// blocks nor a module controller's addresses.
bool TParamDevice::mayWrite(std::uint8_t param, std::uint8_t sub, std::int64_t nowMs) const {
  const int level = accessLevel(nowMs);
  if (param == kParamTime) return level == 0 || (sub == 0 && rules_.freeTimeCorrection);
  if (param == kParamPassword) return level == 0 || level == sub;
  if (param == kParamBlocks) return level == 0;
  if (param == kParamAddress && role_ == TDeviceRole::ModuleController) return level == 0;
  return level >= 0;
}

void TParamDevice::storeWrite(std::uint8_t param, std::uint8_t sub, const TBytes& data) {
  if (param == kParamPassword) {
    (sub == 0 ? rules_.password : rules_.password2).assign(data.begin(), data.end());
    return;
  }
  if (param == kParamBlocks) {
    if (isBlockCommand(sub)) return;
    // A block keeps its size: the program writes text blocks a byte shorter than it reads them.
    TBytes* cell = store_.find(param, sub);
    TBytes merged = cell ? *cell : TBytes{};
    if (merged.size() < data.size()) merged.resize(data.size());
    std::copy(data.begin(), data.end(), merged.begin());
    store_.set(param, sub, std::move(merged));
    return;
  }
  store_.set(param, sub, data);
}

TDeviceAnswer TParamDevice::login(std::uint8_t level, const TBytes& data, std::int64_t nowMs) {
  if (level > 1) return {kStatusBadArgument, {}};
  if (data.size() != kPasswordLength) return {kStatusBadData, {}};
  // A real meter answers status 3 to a wrong password and keeps whatever access it had.
  if (std::string(data.begin(), data.end()) != password(level)) return {kStatusBadArgument, {}};
  level_ = level;
  grantedAtMs_ = nowMs;
  return {kStatusOk, {}};
}

}  // namespace sim
