#include "GsmExchange.h"

#include <stdexcept>

#include "GsmChangeList.h"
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

// A password goes out once: when someone typed it or a read brought it, and it is not empty.
bool sendsPassword(const TextField& field, bool pending) { return pending && field[0] != 0; }

std::array<std::uint8_t, gsm_password::kBlockSize> toBlock(const Bytes& bytes) {
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  for (std::size_t i = 0; i < block.size() && i < bytes.size(); ++i) block[i] = bytes[i];
  return block;
}

}  // namespace

// ---- progress in the wait window ----

TBlockProgress::TBlockProgress(const char* activity, TBlockProgress*& current) : activity_(activity), current_(current) {
  current_ = this;
}

TBlockProgress::~TBlockProgress() {
  current_ = nullptr;
  if (total_ > 0 && ui().waitExists()) ui().setWaitStatus(activity_);
}

void TBlockProgress::Start(int total) {
  total_ = total;
  done_ = 0;
}

void TBlockProgress::Next() {
  if (total_ <= 0 || !ui().waitExists()) return;
  ++done_;
  ui().setWaitStatus(activity_ + " (блок " + std::to_string(done_) + " из " + std::to_string(total_) + ")");
}

TGsmExchange::TGsmExchange(TDevice& device, GsmPageModel& model, bool macroRunning, bool unattended)
    : dev_(device), model_(model), s_(model.settings), macroRunning_(macroRunning), unattended_(unattended) {}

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

const std::uint8_t* TGsmExchange::read(std::uint8_t sub) {
  if (progress_) progress_->Next();
  return dev_.ReadParam(kModuleParam, sub);
}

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
  model_.availability = ModuleAvailability(code, bits, gates_, modelView);
}

void TGsmExchange::readSerial() {
  dev_.ReadParam(kParamSerial, 0);
  const int length = std::min(dev_.DataLength(), 10);
  s_.serialNumber.assign(reinterpret_cast<const char*>(dev_.AnswerData), static_cast<std::size_t>(length));
}

// The synchronisation words of a firmware without time synchronisation: their edits show
// "-", which stores each edit's fallback.
void TGsmExchange::syncTimersNotOffered() {
  for (int w = kTimerSyncPeriod; w <= kTimerCorrectBelow; ++w)
    s_.timers[static_cast<std::size_t>(w)] = kTimerFallbacks[static_cast<std::size_t>(w)];
}

// The NTP edits show "-" there, and store what an edit stores for a text that is no number.
void TGsmExchange::ntpNotOffered() {
  s_.setText(GsmText::NtpHost, kNotOffered);
  s_.ntpPort = static_cast<std::uint16_t>(EditU16(kNotOffered, 123).stored);
  s_.utcOffset = static_cast<std::int8_t>(EditUtc(kNotOffered).stored);
}

// Firmware before the TCP server: the record holds what such a module works with.
void TGsmExchange::resetOldFirmwareServer(std::uint16_t sms) {
  s_.serverPort = 0;
  s_.timers = {300, 0, 0, sms, 0, 0, 0, 0};
  syncTimersNotOffered();
}

// ---- reading ----

GsmOutcome TGsmExchange::ReadSettings() {
  try {
    if (!identify()) return GsmOutcome::TwoSlotMeter;
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) throw;
    return notSupported();
  }
  // From here on the model changes: the page shows this meter's gates with whatever part
  // of the record the read has refilled, until a read comes through.
  model_.gates = gates_;
  model_.lastRead.reset();
  TBlockProgress progress("Чтение данных...", progress_);
  try {
    readBlocks();
  } catch (const TDeviceException& e) {
    if (!isDeviceError(e, 2)) {
      model_.unfinishedRead = e.what();
      throw;
    }
    model_.unfinishedRead = kNotSupportedMessage;
    return notSupported();
  } catch (const std::exception& e) {
    model_.unfinishedRead = e.what();
    throw;
  }
  model_.unfinishedRead.reset();
  rememberMeter();
  return GsmOutcome::Done;
}

// The record now is what the module holds (after a write: what it took).
void TGsmExchange::rememberMeter() { model_.lastRead = GsmMeterSnapshot{s_, connection_, s_.serialNumber}; }

void TGsmExchange::readBlocks() {
  readAvailability();
  readSerial();
  // The model text above only names the modem; the settings blocks are what takes long.
  progress_->Start(blocksToRead());
  readTexts();
  readRadioAndAuth();
  readSmtp();
  readServerAndTimers();
  readTimeSync();
  readProfiles();
}

void TGsmExchange::readTexts() {
  read(kBlockApn);
  s_.apn = DecodeText(dev_.AnswerData, dev_.DataLength());
  read(kBlockApnUser);
  s_.apnUser = DecodeText(dev_.AnswerData, dev_.DataLength());
  read(kBlockApnPassword);
  s_.apnPassword = DecodeText(dev_.AnswerData, dev_.DataLength());
  // Most modules answer zeros here: that is no password to send back.
  s_.apnPasswordPending = s_.apnPassword[0] != 0;
}

void TGsmExchange::readRadioAndAuth() {
  if (gates_(GsmFeature::RadioTechnology)) {
    read(kBlockRadioMode);
    s_.radioMode = DecodeU8(dev_.AnswerData, dev_.DataLength());
  }
  try {
    read(kBlockAuthMethod);
    s_.authMethod = static_cast<std::uint8_t>(DecodeU8(dev_.AnswerData, dev_.DataLength()) + 1);
  } catch (const TDeviceException& e) {
    // The module answers 3 when it has no authentication setting.
    if (!isDeviceError(e, 3)) throw;
    s_.authMethod = 0;
  }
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
  s_.smtpPasswordPending = s_.smtpPassword[0] != 0;
}

void TGsmExchange::readServerAndTimers() {
  if (!gates_(GsmFeature::ServerAndTimers)) {
    resetOldFirmwareServer(10);
    return;
  }
  read(kBlockServerPort);
  s_.serverPort = DecodeU16(dev_.AnswerData, dev_.DataLength());
  read(kBlockTimers);
  s_.timers = DecodeTimers(dev_.AnswerData, dev_.DataLength());
  if (!gates_(GsmFeature::TimeSync)) syncTimersNotOffered();
}

void TGsmExchange::readTimeSync() {
  if (!gates_(GsmFeature::TimeSync)) {
    ntpNotOffered();
    return;
  }
  read(kBlockNtpServer);
  DecodePortHost(dev_.AnswerData, dev_.DataLength(), s_.ntpPort, s_.ntpHost);
  read(kBlockUtcOffset);
  s_.utcOffset = static_cast<std::int8_t>(DecodeU8(dev_.AnswerData, dev_.DataLength()));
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

int TGsmExchange::blocksToRead() const {
  const auto offered = [this](GsmFeature f) { return gates_(f) ? 1 : 0; };
  return 3 + offered(GsmFeature::RadioTechnology) + 1  // APN texts, radio, authentication
         + 1 + offered(GsmFeature::ModelCheck) + 4     // SMTP server, security, user .. sender
         + 2 * offered(GsmFeature::ServerAndTimers) + 2 * offered(GsmFeature::TimeSync) + 8;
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
  if (!mayWriteAfterUnfinishedRead()) return GsmOutcome::Declined;
  askChanges_ = !macroRunning_ && !unattended_;
  return WriteSettings();
}

// Asked once the meter has named itself by its serial number, before the password and
// the first block: "No" leaves the module untouched.
bool TGsmExchange::mayWriteChanges() const {
  const auto& read = model_.lastRead;
  if (!askChanges_ || !read || read->connection != connection_ || read->serial != s_.serialNumber) return true;
  const auto changes = ChangeList(read->settings, s_, gates_);
  if (changes.empty()) return true;
  return ui().message(MessageIcon::Question, kChangeQuestionCaption, ChangeQuestion(changes, s_.serialNumber),
                      MessageButtons::YesNo, MessageAnswer::No) == MessageAnswer::Yes;
}

// After a read that stopped halfway the page shows part module, part page: whoever sends
// that mix has to mean it.
bool TGsmExchange::mayWriteAfterUnfinishedRead() {
  if (!model_.unfinishedRead) return true;
  const std::string state = UnfinishedReadText(*model_.unfinishedRead);
  // Nobody can answer the question: it becomes the error that stops the run.
  if (unattended_) throw std::runtime_error(kUnfinishedReadQuestion);
  const auto answer = ui().message(MessageIcon::Question, kWarningCaption, kUnfinishedReadQuestion,
                                   MessageButtons::YesNo, MessageAnswer::No);
  if (answer == MessageAnswer::Yes) return true;
  // A macro must not go on as if the settings had gone out.
  if (macroRunning_) throw std::runtime_error(state);
  return false;
}

GsmOutcome TGsmExchange::WriteSettings() {
  written_ = 0;
  midWrite_ = false;
  TBlockProgress progress("Запись данных...", progress_);
  try {
    if (!identify()) return GsmOutcome::TwoSlotMeter;
    model_.gates = gates_;
    checkSecureSmtp();
    readAvailability();
    readSerial();
    if (!mayWriteChanges()) return GsmOutcome::Declined;
    dev_.Authorize(kAuthorizeMain);
    TAccessGuard access(dev_);
    writeBlocks();
    access.Close();
    rememberMeter();
  } catch (const TDeviceException& e) {
    // The module refused this block: what it took before stays, the new settings are
    // only partly there. A macro must not take that for an unsupported meter.
    if (midWrite_ && written_ > 0) throw std::runtime_error(e.what() + std::string(kWriteAgainLine));
    if (!isDeviceError(e, 2)) throw;
    return notSupported();
  } catch (const std::exception& e) {
    // Cancelled or the line failed while a block was on its way: the module may have
    // taken it, and anything before it.
    if (midWrite_) throw std::runtime_error(e.what() + std::string(kWriteAgainLine));
    throw;
  }
  return GsmOutcome::Done;
}

void TGsmExchange::writeBlocks() {
  progress_->Start(blocksToWrite());
  writeApn();
  writeRadioAndAuth();
  writeSmtp();
  writeServerAndTimers();
  writeTimeSync();
  writeProfiles();
  midWrite_ = false;
}

int TGsmExchange::blocksToWrite() const {
  const auto offered = [this](GsmFeature f) { return gates_(f) ? 1 : 0; };
  const int passwords = (sendsPassword(s_.apnPassword, s_.apnPasswordPending) ? 1 : 0) +
                        (sendsPassword(s_.smtpPassword, s_.smtpPasswordPending) ? 1 : 0);
  return 2 + offered(GsmFeature::RadioTechnology) + 1    // APN texts, radio, authentication
         + 1 + offered(GsmFeature::ModelCheck) + 3 + passwords  // SMTP blocks
         + 2 * offered(GsmFeature::ServerAndTimers) + 2 * offered(GsmFeature::TimeSync) + 8;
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
  if (progress_) progress_->Next();
  midWrite_ = true;
  dev_.WriteParam(kModuleParam, sub, 0, static_cast<int>(data.size()), data.data());
  ++written_;
}

void TGsmExchange::writePassword(std::uint8_t sub, TextField& field, bool& pending, std::uint8_t constant) {
  // Nobody typed it, nor did a read bring it, or it is empty: the module keeps its own.
  if (!sendsPassword(field, pending)) return;
  const auto block = gsm_password::Scramble(toBlock(EncodeText(field, gsm_password::kBlockSize)), s_.serialNumber,
                                            constant);
  write(sub, Bytes(block.begin(), block.end()));
  field = TextField{};
  pending = false;
}

void TGsmExchange::writeApn() {
  write(kBlockApn, EncodeText(s_.apn, 81));
  write(kBlockApnUser, EncodeText(s_.apnUser, 81));
  writePassword(kBlockApnPassword, s_.apnPassword, s_.apnPasswordPending, gsm_password::kApnPassword);
}

void TGsmExchange::writeRadioAndAuth() {
  if (gates_(GsmFeature::RadioTechnology)) write(kBlockRadioMode, {s_.radioMode});
  try {
    write(kBlockAuthMethod, {static_cast<std::uint8_t>(s_.authMethod - 1)});
  } catch (const TDeviceException& e) {
    // The module has no such setting: the page shows "-", and so does the record.
    if (!isDeviceError(e, 3)) throw;
    s_.authMethod = 0;
  }
}

void TGsmExchange::writeSmtp() {
  write(kBlockSmtpServer, EncodePortHost(s_.smtpPort, s_.smtpHost));
  if (gates_(GsmFeature::ModelCheck)) write(kBlockSmtpSecurity, {s_.smtpSecurity});
  write(kBlockSmtpUser, EncodeText(s_.smtpUser, 81));
  writePassword(kBlockSmtpPassword, s_.smtpPassword, s_.smtpPasswordPending, gsm_password::kSmtpPassword);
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
  syncTimersNotOffered();
  s_.timers[kTimerMaxClients] = 0;
}

void TGsmExchange::writeServerAndTimers() {
  if (!gates_(GsmFeature::ServerAndTimers)) {
    resetOldFirmwareServer(1);
    s_.setFlag(kBitRouting, false);
    s_.setFlag(kBitModemCalls, true);
    s_.setFlag(kBitNtp, false);
    return;
  }
  write(kBlockServerPort, EncodeU16(s_.serverPort));
  clampTimers();
  auto timers = s_.timers;
  if (!gates_(GsmFeature::TimeSync)) {
    for (int w = kTimerSyncPeriod; w <= kTimerMaxClients; ++w) timers[static_cast<std::size_t>(w)] = 0;
    withoutTimeSync();
  }
  write(kBlockTimers, EncodeTimers(timers));
}

void TGsmExchange::writeTimeSync() {
  if (!gates_(GsmFeature::TimeSync)) {
    ntpNotOffered();
    return;
  }
  write(kBlockNtpServer, EncodePortHost(s_.ntpPort, s_.ntpHost));
  write(kBlockUtcOffset, {static_cast<std::uint8_t>(s_.utcOffset)});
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
