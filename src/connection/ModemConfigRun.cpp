#include "ModemConfigRun.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Clock.h"
#include "Modem.h"
#include "com/Com.h"

namespace {

constexpr std::uint32_t kMinBaud = 100;
constexpr std::uint32_t kMaxBaud = 115200;

std::string trim(const std::string& s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A whole decimal number of 100..115200 baud, or 0.
std::uint32_t baudOf(const std::string& text) {
  const std::string t = trim(text);
  if (!allDigits(t) || t.size() > 6) return 0;
  const auto v = static_cast<std::uint32_t>(std::stoul(t));
  return v >= kMinBaud && v <= kMaxBaud ? v : 0;
}

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

// "+CPIN: SIM PIN" -> "SIM PIN": the state a SIM reports, or empty when no line of the
// reply is a state line. The line is taken whole: "SIM PIN2" or "PH-SIM PIN" are other
// states than "SIM PIN".
std::string stateLine(const TAtReply& reply, const std::string& prefix) {
  for (const auto& line : reply.lines)
    if (line.rfind(prefix, 0) == 0) return trim(line.substr(prefix.size()));
  return {};
}

// The modem said the PIN is wrong, as opposed to refusing the command for another reason.
bool wrongPassword(const TAtReply& reply) {
  return reply.HasLine("+CME ERROR: 16") || reply.HasLine("+CME ERROR: incorrect password");
}

bool pinShaped(const std::string& pin) { return allDigits(pin) && pin.size() >= 4 && pin.size() <= 8; }

}  // namespace

std::uint8_t ModemPortNumber(const std::string& portText) {
  const std::string t = trim(portText);
  if (t.rfind("COM", 0) != 0) return 1;
  const std::string digits = t.substr(3);
  if (!allDigits(digits) || digits.size() > 3) return 1;
  const int n = std::stoi(digits);
  return n >= 1 && n <= 255 ? static_cast<std::uint8_t>(n) : 1;
}

TModemPlan CheckModemConfig(const TModemConfigRequest& request) {
  if (!request.type) fail(kBrokenModemsFile);
  const TModemType& type = *request.type;
  const auto speedSlave = SplitSpeedSlave(type.Value("speed_slave"));
  if (speedSlave.size() != kMeterSideSpeedCount) fail(kBrokenModemsFile);
  TModemPlan plan;
  const std::string initSpeed = type.Value("init_speed");
  if (!initSpeed.empty()) {
    plan.initBaud = baudOf(initSpeed);
    if (plan.initBaud == 0 || type.Value("auto_speed").empty()) fail(kBrokenModemsFile);
  }
  plan.port = ModemPortNumber(request.portText);
  if (request.side == TModemSide::Meter) {
    // Only a speed the type offers: "12000" is not 1200, and an element left empty in
    // "speed_slave" has no command to send.
    const std::string speed = trim(request.speedText);
    std::size_t i = 0;
    while (i < kMeterSideSpeedCount && (speed != kMeterSideSpeeds[i] || speedSlave[i].empty())) ++i;
    if (i == kMeterSideSpeedCount) fail(kModemSpeedError);
    plan.speedCommand = speedSlave[i];
    plan.baud = baudOf(speed);
  } else {
    plan.baud = baudOf(request.speedText);
    if (plan.baud == 0) fail(kModemSpeedError);
  }
  return plan;
}

std::string ModemReport(TModemSide side, std::uint32_t baud) {
  if (side == TModemSide::Computer) return "Модем сконфигурирован для подключения к компьютеру";
  return "Модем сконфигурирован для подключения к электросчетчику \nсо следующими параметрами последовательного "
         "порта:\n \n\tТип интерфейса: \tRS232 \n\tСкорость обмена:\t" +
         std::to_string(baud) + " \n\tВид паритета: \tбез паритета \n\tЧисло стоп-бит: \t1";
}

std::unique_ptr<TPort> MakeModemSerialLine(std::uint8_t port, std::uint32_t baud) {
  return std::make_unique<TRS232>(ModemLineParams(port, baud));
}

TModemConfigRun::TModemConfigRun(TModemConfigRequest request, TModemLineFactory lineFactory,
                                 TModemConfigTiming timing)
    : request_(std::move(request)), lineFactory_(std::move(lineFactory)), timing_(timing) {}

void TModemConfigRun::showWait() {
  if (!wait_) wait_.emplace(WaitCancel::Refused);
  ui().setWaitStatus(kConfiguringStatus);
}

void TModemConfigRun::openLine(std::uint32_t baud) {
  closeLine();
  line_ = lineFactory_(plan_.port, baud);
  line_->Open();
  at_.emplace(*line_, timing_.pauseAfterReplyMs);
}

// The line is only closed: a modem in command mode has no call to escape from or hang up.
void TModemConfigRun::closeLine() {
  at_.reset();
  if (line_) line_->Close();
  line_.reset();
}

TAtReply TModemConfigRun::command(const std::string& text) { return at_->Command(text, timing_.replySeconds); }

void TModemConfigRun::expectOk(const std::string& text) { at_->CommandExpectOk(text, timing_.replySeconds); }

std::string TModemConfigRun::Run() {
  plan_ = CheckModemConfig(request_);
  type_ = &*request_.type;
  struct Cleanup {
    TModemConfigRun& run;
    ~Cleanup() {
      run.closeLine();
      run.wait_.reset();
    }
  } cleanup{*this};
  showWait();
  if (releaseLink) {
    releaseLink();
    showWait();
  }
  if (plan_.initBaud != 0) initSpeedStep();
  openLine(plan_.baud);
  initStep();
  if (type_->IsGsm()) simStep();
  if (request_.side == TModemSide::Meter) meterSideStep();
  footerStep();
  return ModemReport(request_.side, plan_.baud);
}

void TModemConfigRun::initSpeedStep() {
  openLine(plan_.initBaud);
  expectOk(type_->Value("auto_speed"));
  closeLine();
}

void TModemConfigRun::initStep() {
  expectOk(type_->Value("init", request_.side));
  // Bare "AT"s let a modem that finds the speed from them settle on it; they may go
  // unanswered.
  for (int i = 0; i < 3; ++i) {
    try {
      expectOk(" ");
    } catch (const std::exception&) {
    }
  }
  for (const char* key : {"init1", "init2"}) {
    const std::string value = type_->Value(key, request_.side);
    if (!value.empty()) expectOk(value);
  }
}

std::string TModemConfigRun::simState() { return stateLine(command("+CPIN?"), "+CPIN:"); }

void TModemConfigRun::simStep() {
  const std::string state = simState();
  if (state == "SIM PIN") {
    const std::string pin = tryPinUntilAccepted("+CPIN=", state);
    settleAfterPin();
    if (!command("+CLCK=\"SC\",0," + pin).Ok()) fail(kPinLockNotOff);
    return;
  }
  if (state != "READY") fail(kSimProblem);
  // Unlocked already, but the lock stays on: after its next power-up the modem at the
  // meter would wait for a PIN nobody types. A modem that does not know the query keeps
  // its SIM as it is.
  if (stateLine(command("+CLCK=\"SC\",2"), "+CLCK:") == "1") tryPinUntilAccepted("+CLCK=\"SC\",0,", state);
}

// Sends pinCommand + PIN until the modem takes it. After each rejection the SIM is asked
// again: the person may try once more only while it is still in the state it was in (a
// SIM that went to its PUK is lost to the run), and never a third time, which would lock
// the card.
std::string TModemConfigRun::tryPinUntilAccepted(const std::string& pinCommand, const std::string& simStateBefore) {
  const bool simAsksForPin = simStateBefore == "SIM PIN";
  std::string offered, rejected;
  for (int rejections = 0;;) {
    const std::string pin = askPin(offered, rejected);
    const TAtReply reply = command(pinCommand + pin);
    if (reply.Ok()) return pin;
    // Switching the lock of an unlocked SIM, only "wrong password" is a wrong PIN; any
    // other refusal is a modem that cannot switch the lock off.
    if (!simAsksForPin && !wrongPassword(reply)) fail(kPinLockNotOff);
    rejected = pin;
    ++rejections;
    if (simState() != simStateBefore) fail(kSimProblem);
    if (rejections == 2) fail(kPinRejectedTwice);
    wait_.reset();
    ShowError(kPinRejectedRetry);
    offered = pin;
  }
}

// The PIN box hides the wait window; only 4 to 8 digits go to the modem, and never the
// PIN it has just rejected.
std::string TModemConfigRun::askPin(std::string offered, const std::string& rejected) {
  wait_.reset();
  for (;;) {
    const auto answer = ui().inputSecret(kPinCaption, kPinPrompt, offered);
    if (!answer) fail(kPinRefusedByUser);
    const std::string pin = trim(*answer);
    offered = *answer;
    if (!pinShaped(pin)) {
      ShowError(kPinNotDigits);
    } else if (pin == rejected) {
      ShowError(kPinSameAsRejected);
    } else {
      showWait();
      return pin;
    }
  }
}

void TModemConfigRun::settleAfterPin() {
  showWait();
  const int steps = timing_.pinSettleMs / 100;
  for (int i = 0; i < steps; ++i) {
    sleepMs(100);
    ui().processEvents();
  }
}

void TModemConfigRun::meterSideStep() {
  expectOk(plan_.speedCommand);
  expectOk("S0=" + std::to_string(request_.rings));
}

void TModemConfigRun::footerStep() {
  for (const char* key : {"footer1", "footer2"}) {
    const std::string value = type_->Value(key, request_.side);
    if (!value.empty()) expectOk(value);
  }
  expectOk(type_->Value("footer_str"));
}

bool ConfigureModem(TModemConfigRun& run) {
  std::string report;
  try {
    report = run.Run();
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  ui().message(MessageIcon::Information, kReportTitle, report, MessageButtons::Ok, MessageAnswer::Ok);
  return true;
}
