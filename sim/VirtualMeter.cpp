#include "VirtualMeter.h"

#include <cctype>
#include <utility>

#include "CrcPrefix.h"
#include "GsmFeatures.h"
#include "GsmModule.h"
#include "MeterProtocol.h"
#include "ModuleBlocks.h"

namespace sim {

namespace {

// Interface record: baud rate, type (1 = RS485), carried byte, parity none, one stop bit.
TBytes interfaceRecord(std::uint16_t baud) {
  TBytes record = le16(baud);
  record.insert(record.end(), {1, 0, 0, 1});
  return record;
}

TBytes moduleDescriptor(const std::optional<TModuleConfig>& module) {
  if (!module) return TBytes(14, 0);
  const std::uint8_t kind = module->fitted() != kModuleNone ? module->fitted() : module->code;
  TBytes record = textField(module->typeId.empty() ? moduleTypeId(kind) : module->typeId, 8);
  record.insert(record.end(), {0, module->availability, 0, 0, module->code, module->fitted()});
  return record;
}

bool knownChannelMode(std::uint8_t mode) {
  return mode == kChannelModeInterface || mode == kChannelModeConfig || mode == kChannelModeState;
}

// A module's own controller has the meter's access rules, with its own passwords when it
// was given them.
TAccessRules moduleAccess(TAccessRules rules, const TModuleConfig& module) {
  if (module.password) rules.password = *module.password;
  if (module.password2) rules.password2 = *module.password2;
  return rules;
}

bool maskMatches(const std::string& mask, const std::string& serial) {
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '?') continue;
    if (i >= serial.size() || mask[i] != serial[i]) return false;
  }
  return true;
}

}  // namespace

int firmwareNumber(const std::string& version) {
  int number = 0;
  for (std::size_t i = 0; i < version.size() && i < 4; ++i)
    if (std::isdigit(static_cast<unsigned char>(version[i]))) number = number * 10 + (version[i] - '0');
  return number;
}

TVirtualMeter::TVirtualMeter(TMeterConfig config)
    : config_(std::move(config)), core_(config_.access), faults_(config_.fault) {
  seedMeter();
  listening_ = config_.address;
  for (std::size_t i = 0; i < modules_.size(); ++i)
    if (config_.slots[i] && config_.slots[i]->fitted() != kModuleNone) modules_[i] = makeModule(*config_.slots[i]);
}

void TVirtualMeter::seedMeter() {
  TParamStore& s = core_.store();
  if (config_.typeCodeReadable) s.set(kParamTypeCode, 0, le16(config_.typeCode));
  s.setText(kParamTypeText, 0, config_.typeText, 16);
  if (twoSlot()) s.setText(kParamTypeText, 1, config_.typeText, config_.typeText.size() + 1);
  s.setText(kParamSerial, 0, config_.serial, kSerialLength);
  s.setText(kParamVersion, 0, config_.version, 4);
  s.setText(kParamVersion, 1, config_.checksum1, 4);
  s.setText(kParamVersion, 2, config_.checksum2, 4);
  s.set(kParamAddress, 0, {config_.address});
  s.set(kParamAddress, 1, {0x01, 0x00, 0x10, 0x00});  // logical 1, physical 16
  s.setText(kParamUserNumber, 0, config_.userNumber, 8);
  for (std::uint8_t sub = 0; sub < 4; ++sub) s.set(kParamInterface, sub, interfaceRecord(config_.baud));
  s.declare(kParamTime);
  s.declare(kParamPassword);
  s.set(kParamModules, 0, moduleDescriptor(config_.slots[0]));
  s.set(kParamModules, 1, moduleDescriptor(config_.slots[1]));
  // The meter keeps its own copy of the blocks of the module it serves without a channel.
  seedBlocks(core_, servedModule(), config_.serial);
}

// Parameter 69 of the meter itself serves the module of slot 1, else of slot 2. A two-slot
// meter reaches its GSM module only through the channel, so there it serves the other one.
const TModuleConfig* TVirtualMeter::servedModule() const {
  for (const auto& slot : config_.slots) {
    if (!slot || slot->fitted() == kModuleNone) continue;
    if (twoSlot() && slot->fitted() == kModuleGsm) continue;
    return &*slot;
  }
  return nullptr;
}

// A GSM module's blocks follow the meter's kind and firmware: it is the meter's firmware
// that carries parameter 69 to the module, and the program decides by the same two numbers.
void TVirtualMeter::seedBlocks(TParamDevice& device, const TModuleConfig* module, const std::string& serial) const {
  const std::uint8_t code = module ? module->fitted() : kModuleNone;
  seedModuleBlocks(device.store(), code);
  if (code == kModuleNone) return;  // a plain block store
  if (code != kModuleGsm) {
    device.setBlockHandler(
        std::make_unique<TModuleBlockRules>(code, module->gsm.passwordsReadable, module->net, module->gsm.restartMs));
    return;
  }
  const TGsmFeatures features =
      gsmFeatures(meterKind(config_.typeCode, config_.typeCodeReadable), firmwareNumber(config_.version));
  auto gsm = std::make_unique<TGsmModule>(module->gsm, features, serial, twoSlot());
  gsm->seed(device.store());
  device.setBlockHandler(std::move(gsm));
}

// The module's own controller: its serial number, firmware and checksums, its interface,
// its passwords and its blocks. A GSM module from firmware x.10 on also has the network
// address and the DLMS addresses of parameter 21.
std::unique_ptr<TParamDevice> TVirtualMeter::makeModule(const TModuleConfig& module) const {
  auto device = std::make_unique<TParamDevice>(moduleAccess(config_.access, module), TDeviceRole::ModuleController);
  TParamStore& s = device->store();
  const std::string serial = module.serial.empty() ? config_.serial : module.serial;
  s.setText(kParamSerial, 0, serial, kSerialLength);
  s.setText(kParamVersion, 0, module.firmware, 4);
  s.setText(kParamVersion, 1, module.reference, 4);
  s.setText(kParamVersion, 2, module.checksum, 4);
  if (module.fitted() == kModuleGsm && firmwareNumber(module.firmware) % 100 >= 10) {
    s.set(kParamAddress, 0, {1});
    s.set(kParamAddress, 1, {0x01, 0x00, 0x10, 0x00});  // logical 1, physical 16
  }
  s.set(kParamInterface, 1, interfaceRecord(module.baud));
  s.declare(kParamPassword);
  seedBlocks(*device, &module, serial);
  return device;
}

std::uint8_t TVirtualMeter::address() const { return core_.store().find(kParamAddress, 0)->at(0); }

std::string TVirtualMeter::serial() const {
  const TBytes* cell = core_.store().find(kParamSerial, 0);
  return std::string(cell->begin(), cell->end());
}

bool TVirtualMeter::twoSlot() const {
  const int number = firmwareNumber(config_.version);
  return number >= 600 && number <= 649;
}

TParamDevice* TVirtualMeter::module(int slot) {
  if (slot < 1 || slot > 2) return nullptr;
  return modules_[static_cast<std::size_t>(slot - 1)].get();
}

std::optional<TReply> TVirtualMeter::receive(const TBytes& frame, std::int64_t nowMs) {
  const auto request = parseRequest(frame);
  followAddressWhenAccessEnded(nowMs);
  if (!request || !addressedToMe(request->addressing)) return std::nullopt;
  if (faults_.silences()) return std::nullopt;
  TBytes body = answerBody(request->body, nowMs);
  followAddressWhenAccessEnded(nowMs);
  faults_.alterBody(body);
  TReply reply{buildAnswer(request->addressing, serial().substr(0, 8), body), faults_.delayMs()};
  if (config_.crcPrefixParam && isReadFunction(request->body[0]) && request->body[1] == *config_.crcPrefixParam)
    plantCheckingPrefix(reply.bytes);
  faults_.alterFrame(reply.bytes);
  return reply;
}

void TVirtualMeter::followAddressWhenAccessEnded(std::int64_t nowMs) {
  if (core_.accessLevel(nowMs) < 0) listening_ = address();
}

// Address 0 is "whichever meter hears this": the usual way to reach a single meter whose
// address nobody remembers. On a shared line every meter answers it and the answers collide.
bool TVirtualMeter::addressedToMe(const TAddressing& addressing) const {
  switch (addressing.mode) {
    case TFrameMode::N:
    case TFrameMode::NX: return addressing.address == 0 || addressing.address == listening_;
    case TFrameMode::S:
    case TFrameMode::SX: return maskMatches(addressing.serialMask, serial());
  }
  return false;
}

TBytes TVirtualMeter::answerBody(const TBytes& request, std::int64_t nowMs) {
  // The pre-frame hands exactly one request to the module's controller.
  const bool toController = std::exchange(controllerNext_, false);
  const std::uint8_t function = request[0];
  const std::uint8_t param = request[1];
  TDeviceAnswer answer;
  if (faults_.config().kind == TFault::Busy)
    answer.status = kStatusBusy;
  else if (faults_.config().kind == TFault::WriteFails && function == kFnWrite)
    answer.status = kStatusMemoryFailure;
  else if (function == kFnModuleChannel)
    answer = channelRequest(param, request[2]);  // always the meter's: it is what switches the channel
  else if (isPreFrame(request))
    answer = preFrame(request, nowMs);
  else
    answer = target(toController).handle(request, nowMs);
  TBytes body;
  body.reserve(3 + answer.data.size());
  body.push_back(static_cast<std::uint8_t>(config_.functionBit7 ? function | kAnswerBit : function));
  body.push_back(param);
  body.push_back(answer.status);
  for (std::uint8_t b : answer.data) body.push_back(b);
  return body;
}

// The mode byte says what the host wants the module for; the meter knows modes 1, 2 and 5
// and answers any other, like a slot without a module or a channel it refuses, status 3.
TDeviceAnswer TVirtualMeter::channelRequest(std::uint8_t param, std::uint8_t mode) {
  if (param == kChannelMeter) {
    channel_ = 0;
    channelMode_ = 0;
    return {kStatusOk, {}};
  }
  if (param != kChannelSlot1 && param != kChannelSlot2) return {kStatusBadArgument, {}};
  const int slot = param - kChannelSlot1 + 1;
  const auto& config = config_.slots[static_cast<std::size_t>(slot - 1)];
  if (!module(slot) || config->refuseChannel || !knownChannelMode(mode)) return {kStatusBadArgument, {}};
  channel_ = slot;
  channelMode_ = mode;
  return {kStatusOk, {}};
}

// The controller pre-frame addresses the controller of the module the channel reaches, or
// without a channel the module of slot 1; with no module there it is refused.
TDeviceAnswer TVirtualMeter::preFrame(const TBytes& request, std::int64_t nowMs) {
  TParamDevice* controller = module(channel_ != 0 ? channel_ : 1);
  if (!controller) return {kStatusBadArgument, {}};
  controllerNext_ = true;
  return controller->handle(request, nowMs);
}

TParamDevice& TVirtualMeter::target(bool toController) {
  if (channel_ != 0) return *module(channel_);
  if (toController) return *module(1);
  return core_;
}

}  // namespace sim
