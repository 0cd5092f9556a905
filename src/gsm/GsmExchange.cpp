#include "GsmExchange.h"

#include <stdexcept>

#include "GsmEditRules.h"
#include "PasswordScramble.h"
#include "Ui.h"

namespace gsm {

namespace {

constexpr std::uint8_t kParamSerial = 18;
constexpr std::uint8_t kParamDescriptor = 68;
constexpr int kAuthorizeMain = kAuthDefaultMain | kAuthPromptMain;  // Authorize (5)
constexpr std::uint8_t kSyncNow = 0xCC;

bool isDeviceError(const TDeviceException& e, int code) { return e.Code == code; }

void warn(const char* text) {
  ui().message(MessageIcon::Warning, kWarningCaption, text, MessageButtons::Ok, MessageAnswer::Ok);
}

std::array<std::uint8_t, gsm_password::kBlockSize> toBlock(const Bytes& bytes) {
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  for (std::size_t i = 0; i < block.size() && i < bytes.size(); ++i) block[i] = bytes[i];
  return block;
}

}  // namespace

TimerLabel ServerTimeoutLabel(bool modemRestart) {
  if (modemRestart) return {"Таймаут перезапуска модема, c:", "Таймаут безусловного перезапуска GSM-модема"};
  return {"Таймаут рестарта сервера, с:", "Таймаут перезапуска TCP-сервера без установленного соединения"};
}

std::string UtcText(int offset) { return offset < 0 ? std::to_string(offset) : "+" + std::to_string(offset); }

TGsmExchange::TGsmExchange(TDevice& device, GsmSettings& settings, GsmView& view, bool macroRunning)
    : dev_(device), s_(settings), view_(view), macroRunning_(macroRunning) {}

// ---- common steps ----

bool TGsmExchange::identify() {
  const int kind = dev_.GetDeviceType();
  const int firmware = dev_.ReadSoftwareVersion();
  gates_ = GsmGates(kind, firmware);
  if (!gates_(GsmFeature::Page)) {
    ui().message(MessageIcon::Warning, kWarningCaption, kTwoSlotMessage, MessageButtons::Ok, MessageAnswer::Ok);
    return false;
  }
  return true;
}

GsmOutcome TGsmExchange::notSupported() {
  if (!macroRunning_) warn(kNotSupportedMessage);
  return GsmOutcome::NotSupported;
}

const std::uint8_t* TGsmExchange::read(std::uint8_t sub) { return dev_.ReadParam(kModuleParam, sub); }

std::optional<std::string> TGsmExchange::readModel() {
  try {
    read(kBlockModel);
    return DecodePlainText(dev_.AnswerData, dev_.DataLength());
  } catch (const std::exception&) {
    // A module without the model block is simply an unknown modem; a cancelled
    // exchange is not.
    if (ui().waitCancelled()) throw;
    return std::nullopt;
  }
}

void TGsmExchange::readAvailability() {
  dev_.ReadParam(kParamDescriptor, 0);
  if (dev_.DataLength() < 13) throw std::runtime_error(DamagedBlockText());
  const std::uint8_t code = dev_.AnswerData[12];
  const std::uint8_t bits = dev_.AnswerData[9];
  std::optional<std::string> model;
  if (code == kModuleCodeGsm && gates_(GsmFeature::ModelCheck)) model = readModel();
  std::optional<std::string_view> modelView;
  if (model) modelView = *model;
  view_.availability = ModuleAvailability(code, bits, gates_, modelView);
}

void TGsmExchange::readSerial() {
  dev_.ReadParam(kParamSerial, 0);
  const int length = std::min(dev_.DataLength(), 10);
  s_.serialNumber.assign(reinterpret_cast<const char*>(dev_.AnswerData), static_cast<std::size_t>(length));
}

void TGsmExchange::showTimer(int word, const std::string& text) {
  // The edit's change handler stores what it is given, fallbacks included.
  const auto w = static_cast<std::size_t>(word);
  view_.timerTexts[w] = text;
  s_.timers[w] = static_cast<std::uint16_t>(EditU16(text, kTimerFallbacks[w]).stored);
}

void TGsmExchange::showTimers() {
  const bool sync = gates_(GsmFeature::TimeSync);
  for (int w = 0; w < 8; ++w) {
    const bool syncWord = w >= kTimerSyncPeriod && w <= kTimerCorrectBelow;
    showTimer(w, syncWord && !sync ? "-" : std::to_string(s_.timers[static_cast<std::size_t>(w)]));
  }
}

void TGsmExchange::showServerPort() {
  view_.serverPortText = std::to_string(s_.serverPort);
  view_.serverChecked = s_.serverPort != 0;
  view_.serverGreyed = false;
}

void TGsmExchange::showNtpNotOffered() {
  view_.ntpHostText = view_.ntpPortText = view_.utcText = "-";
  s_.setText(GsmText::NtpHost, "-");
  s_.ntpPort = static_cast<std::uint16_t>(EditU16("-", 123).stored);
  s_.utcOffset = static_cast<std::int8_t>(EditUtc("-").stored);
}

// Firmware before the TCP server: the page shows what such a module works with.
void TGsmExchange::resetOldFirmwareServer(const char* smsText) {
  view_.serverPortText.clear();
  view_.serverChecked = false;
  view_.serverGreyed = true;
  s_.serverPort = 0;
  const char* texts[8] = {"300", "0", "0", smsText, "-", "-", "-", "0"};
  for (int w = 0; w < 8; ++w) showTimer(w, texts[w]);
}

// ---- reading ----

GsmOutcome TGsmExchange::ReadSettings() {
  try {
    if (!identify()) return GsmOutcome::TwoSlotMeter;
    view_.serverTimeout = ServerTimeoutLabel(gates_(GsmFeature::ModemRestartTimer));
    readAvailability();
    readSerial();
    readTexts();
    readRadioAndAuth();
    readSmtp();
    readServerAndTimers();
    readTimeSync();
    readProfiles();
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) throw;
    return notSupported();
  }
  return GsmOutcome::Done;
}

void TGsmExchange::readTexts() {
  read(kBlockApn);
  s_.apn = DecodeText(dev_.AnswerData, dev_.DataLength());
  read(kBlockApnUser);
  s_.apnUser = DecodeText(dev_.AnswerData, dev_.DataLength());
  read(kBlockApnPassword);
  s_.apnPassword = DecodeText(dev_.AnswerData, dev_.DataLength());
  s_.apnPasswordPending = true;
}

void TGsmExchange::readRadioAndAuth() {
  view_.radioItem = 0;
  if (gates_(GsmFeature::RadioTechnology)) {
    read(kBlockRadioMode);
    s_.radioMode = DecodeU8(dev_.AnswerData, dev_.DataLength());
    // A mode the list does not know shows "авто" but is kept, and written back as it was.
    if (s_.radioMode < kRadioItems) view_.radioItem = s_.radioMode;
  }
  try {
    read(kBlockAuthMethod);
    s_.authMethod = static_cast<std::uint8_t>(DecodeU8(dev_.AnswerData, dev_.DataLength()) + 1);
  } catch (const TDeviceException& e) {
    // The module answers 3 when it has no authentication setting.
    if (!isDeviceError(e, 3)) throw;
    s_.authMethod = 0;
  }
  view_.authItem = s_.authMethod < kAuthItems ? s_.authMethod : 0;
}

void TGsmExchange::readSmtp() {
  read(kBlockSmtpServer);
  DecodePortHost(dev_.AnswerData, dev_.DataLength(), s_.smtpPort, s_.smtpHost);
  // Without the security block the module only speaks plain SMTP; a value left from
  // another meter must not make the next write refuse.
  s_.smtpSecurity = 0;
  if (gates_(GsmFeature::ModelCheck)) {
    read(kBlockSmtpSecurity);
    s_.smtpSecurity = DecodeU8(dev_.AnswerData, dev_.DataLength());
  }
  view_.sslItem = s_.smtpSecurity < kSslItems ? s_.smtpSecurity : 0;
  view_.smtpPortText = std::to_string(s_.smtpPort);
  const std::pair<std::uint8_t, TextField*> texts[] = {
      {kBlockSmtpUser, &s_.smtpUser},
      {kBlockSmtpPassword, &s_.smtpPassword},
      {kBlockSenderName, &s_.senderName},
      {kBlockSenderAddress, &s_.senderAddress},
  };
  for (const auto& [sub, field] : texts) {
    read(sub);
    *field = DecodeText(dev_.AnswerData, dev_.DataLength());
  }
  s_.smtpPasswordPending = true;
}

void TGsmExchange::readServerAndTimers() {
  if (!gates_(GsmFeature::ServerAndTimers)) {
    resetOldFirmwareServer("10");
    return;
  }
  read(kBlockServerPort);
  s_.serverPort = DecodeU16(dev_.AnswerData, dev_.DataLength());
  read(kBlockTimers);
  s_.timers = DecodeTimers(dev_.AnswerData, dev_.DataLength());
  showServerPort();
  showTimers();
}

void TGsmExchange::readTimeSync() {
  if (!gates_(GsmFeature::TimeSync)) {
    showNtpNotOffered();
    return;
  }
  read(kBlockNtpServer);
  DecodePortHost(dev_.AnswerData, dev_.DataLength(), s_.ntpPort, s_.ntpHost);
  read(kBlockUtcOffset);
  s_.utcOffset = static_cast<std::int8_t>(DecodeU8(dev_.AnswerData, dev_.DataLength()));
  view_.ntpHostText = FieldText(s_.ntpHost);
  view_.ntpPortText = std::to_string(s_.ntpPort);
  view_.utcText = UtcText(s_.utcOffset);
}

void TGsmExchange::readProfiles() {
  for (int p = 0; p < 4; ++p) {
    read(RecipientBlock(p));
    // Recipient blocks are 82 bytes; the 82nd is always the terminator.
    s_.recipients[static_cast<std::size_t>(p)] = DecodeText(dev_.AnswerData, dev_.DataLength(), 81);
    read(ProfileBlock(p));
    s_.profiles[static_cast<std::size_t>(p)] = DecodeProfile(dev_.AnswerData, dev_.DataLength());
    if (p == 0) applyForcedFlags();
  }
}

// The check boxes show what the firmware can do, and whatever they show is what the
// next write sends.
void TGsmExchange::applyForcedFlags() {
  if (!gates_(GsmFeature::ServerAndTimers)) s_.setFlag(kBitRouting, false);
  if (gates_(GsmFeature::ModemCallsForced)) s_.setFlag(kBitModemCalls, true);
  if (!gates_(GsmFeature::TimeSync)) s_.setFlag(kBitNtp, false);
}

// ---- writing ----

GsmOutcome TGsmExchange::Write(int selectedEntry) {
  dev_.GetDeviceType();
  if (ui().ctrlAltDown()) return TestShortcut(selectedEntry);
  return WriteSettings();
}

GsmOutcome TGsmExchange::WriteSettings() {
  written_ = 0;
  try {
    if (!identify()) return GsmOutcome::TwoSlotMeter;
    view_.serverTimeout = ServerTimeoutLabel(gates_(GsmFeature::ModemRestartTimer));
    checkSecureSmtp();
    readAvailability();
    readSerial();
    dev_.Authorize(kAuthorizeMain);
    TAccessGuard access(dev_);
    writeApn();
    writeRadioAndAuth();
    writeSmtp();
    writeServerAndTimers();
    writeTimeSync();
    writeProfiles();
    access.Close();
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) throw;
    // Some blocks already went in: the module holds a half-written configuration,
    // which a macro must not take for an unsupported meter.
    if (written_ > 0) throw std::runtime_error(e.what());
    return notSupported();
  }
  return GsmOutcome::Done;
}

int TGsmExchange::modemFamily() {
  if (!gates_(GsmFeature::ModelCheck)) return 0;
  const auto model = readModel();
  return model ? ModemFamily(*model) : 0;
}

void TGsmExchange::checkSecureSmtp() {
  if (s_.smtpSecurity == 0) return;
  const int family = modemFamily();
  if (family == 0) throw std::runtime_error(kSecureSmtpFirmwareMessage);
  if (family != kFamilySecureSmtp) throw std::runtime_error(kSecureSmtpModemMessage);
}

void TGsmExchange::write(std::uint8_t sub, const Bytes& data) {
  dev_.WriteParam(kModuleParam, sub, 0, static_cast<int>(data.size()), data.data());
  ++written_;
}

void TGsmExchange::writePassword(std::uint8_t sub, TextField& field, bool& pending, std::uint8_t constant,
                                 bool& cleared) {
  if (!pending) return;  // cleared after its last write: the module keeps its password
  const auto block = gsm_password::Scramble(toBlock(EncodeText(field, gsm_password::kBlockSize)), s_.serialNumber,
                                            constant);
  write(sub, Bytes(block.begin(), block.end()));
  field = TextField{};
  pending = false;
  cleared = true;
}

void TGsmExchange::writeApn() {
  write(kBlockApn, EncodeText(s_.apn, 81));
  write(kBlockApnUser, EncodeText(s_.apnUser, 81));
  writePassword(kBlockApnPassword, s_.apnPassword, s_.apnPasswordPending, gsm_password::kApnPassword,
                view_.apnPasswordCleared);
}

void TGsmExchange::writeRadioAndAuth() {
  if (gates_(GsmFeature::RadioTechnology)) write(kBlockRadioMode, {s_.radioMode});
  try {
    write(kBlockAuthMethod, {static_cast<std::uint8_t>(s_.authMethod - 1)});
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 3)) throw;
    view_.authItem = 0;
  }
}

void TGsmExchange::writeSmtp() {
  write(kBlockSmtpServer, EncodePortHost(s_.smtpPort, s_.smtpHost));
  if (gates_(GsmFeature::ModelCheck)) write(kBlockSmtpSecurity, {s_.smtpSecurity});
  write(kBlockSmtpUser, EncodeText(s_.smtpUser, 81));
  writePassword(kBlockSmtpPassword, s_.smtpPassword, s_.smtpPasswordPending, gsm_password::kSmtpPassword,
                view_.smtpPasswordCleared);
  write(kBlockSenderName, EncodeText(s_.senderName, 81));
  write(kBlockSenderAddress, EncodeText(s_.senderAddress, 81));
}

void TGsmExchange::clampTimers() {
  auto& t = s_.timers;
  if (t[kTimerRetry] < 60) t[kTimerRetry] = 60;
  if (t[kTimerNoExchange] != 0 && t[kTimerNoExchange] < 10) t[kTimerNoExchange] = 10;
  if (t[kTimerRestart] != 0 && t[kTimerRestart] < 10) t[kTimerRestart] = 10;
  if (!gates_(GsmFeature::TimeSync)) return;
  if (t[kTimerCorrectAbove] == 0) t[kTimerCorrectAbove] = 1;
  if (t[kTimerCorrectBelow] < t[kTimerCorrectAbove]) t[kTimerCorrectBelow] = t[kTimerCorrectAbove];
}

void TGsmExchange::withoutTimeSync() {
  s_.setFlag(kBitNtp, false);
  for (int w = kTimerSyncPeriod; w <= kTimerCorrectBelow; ++w) showTimer(w, "-");
  showTimer(kTimerMaxClients, "0");
}

void TGsmExchange::writeServerAndTimers() {
  if (!gates_(GsmFeature::ServerAndTimers)) {
    resetOldFirmwareServer("1");
    s_.setFlag(kBitRouting, false);
    s_.setFlag(kBitModemCalls, true);
    s_.setFlag(kBitNtp, false);
    return;
  }
  write(kBlockServerPort, EncodeU16(s_.serverPort));
  showServerPort();
  clampTimers();
  auto timers = s_.timers;
  if (!gates_(GsmFeature::TimeSync)) {
    for (int w = kTimerSyncPeriod; w <= kTimerMaxClients; ++w) timers[static_cast<std::size_t>(w)] = 0;
    withoutTimeSync();
  }
  write(kBlockTimers, EncodeTimers(timers));
  showTimers();
}

void TGsmExchange::writeTimeSync() {
  if (!gates_(GsmFeature::TimeSync)) {
    showNtpNotOffered();
    return;
  }
  write(kBlockNtpServer, EncodePortHost(s_.ntpPort, s_.ntpHost));
  write(kBlockUtcOffset, {static_cast<std::uint8_t>(s_.utcOffset)});
  view_.utcText = UtcText(s_.utcOffset);
}

void TGsmExchange::writeProfiles() {
  for (int p = 0; p < 4; ++p) {
    auto& word0 = s_.profiles[static_cast<std::size_t>(p)].words[0];
    write(RecipientBlock(p), EncodeText(s_.recipients[static_cast<std::size_t>(p)], kTextFieldSize));
    // Incoming SMS are served by profile 0 only.
    if (p != 0) word0 &= ~kBitIncomingSms;
    // The module sends nothing for a profile without a direction.
    if ((word0 & kDirectionBits) == 0) word0 |= kBitFirstDirection;
    write(ProfileBlock(p), EncodeProfile(s_.profiles[static_cast<std::size_t>(p)]));
  }
}

// ---- commands ----

GsmOutcome TGsmExchange::TestShortcut(int selectedEntry) {
  try {
    if (!identify()) return GsmOutcome::TwoSlotMeter;
    if (selectedEntry < 0 || selectedEntry > 3) return GsmOutcome::Done;
    dev_.Authorize(kAuthorizeMain);
    TAccessGuard access(dev_);
    StartTest(dev_, selectedEntry);
    access.Close();
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) throw;
    return notSupported();
  }
  return GsmOutcome::Done;
}

GsmOutcome TGsmExchange::Special(int pendingCommand, int selectedEntry) {
  if (!identify()) return GsmOutcome::TwoSlotMeter;
  dev_.Authorize(kAuthorizeMain);
  TAccessGuard access(dev_);
  GsmOutcome outcome = GsmOutcome::Done;
  try {
    if (pendingCommand == 1 && selectedEntry >= 0 && selectedEntry <= 3) StartTest(dev_, selectedEntry);
    if (pendingCommand == 2) StartSync(dev_);
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) throw;
    outcome = notSupported();
  }
  access.Close();
  return outcome;
}

void StartTest(TDevice& device, int profile) {
  const std::uint8_t data = static_cast<std::uint8_t>(profile);
  device.WriteParam(kModuleParam, kBlockOperationState, 0, 1, &data);
}

void StartSync(TDevice& device) {
  const std::uint8_t data = kSyncNow;
  device.WriteParam(kModuleParam, kBlockSyncState, 0, 1, &data);
}

void RestartModule(TDevice& device) { device.WriteParam(kModuleParam, kBlockRestart, 0, 0, nullptr); }

void RestartWithAccess(TDevice& device, const GsmGates& gates) {
  if (!gates(GsmFeature::StatePanel)) return;
  device.Authorize(kAuthorizeMain);
  TAccessGuard access(device);
  RestartModule(device);
  access.Close();
}

}  // namespace gsm
