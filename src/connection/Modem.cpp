#include "Modem.h"

#include <stdexcept>

#include "Clock.h"
#include "LinkEvents.h"
#include "Ui.h"

namespace {

constexpr const char* kNoModem = "Нет связи с модемом";
constexpr int kExtraReplies = 10;

std::string trim(const std::string& s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

TSerialParams ModemLineParams(std::uint8_t port, std::uint32_t baud) {
  TSerialParams p;
  p.port = port;
  p.baud = baud;
  p.parity = kParityNone;
  p.handshake = kHandshakeNone;
  p.stopBits = 1;
  p.answerTimeout = 5000;
  p.interCharTimeout = 12;
  p.echo = 0;
  return p;
}

DialReply ClassifyDialReply(const std::string& reply) {
  if (contains(reply, "CONNECT")) return DialReply::Connected;
  if (contains(reply, "RINGING")) return DialReply::Ringing;
  if (contains(reply, "NO CARRIER")) throw std::runtime_error("Нет связи с удаленным модемом");
  if (contains(reply, "BUSY")) throw std::runtime_error("Телефонная линия занята");
  if (contains(reply, "NO DIAL TONE")) throw std::runtime_error("Модем не подключен к телефонной линии");
  if (contains(reply, "ERROR")) throw std::runtime_error("Ошибка при наборе номера абонента");
  return DialReply::Other;
}

TModem::TModem(const std::string& text) : TModem(ParseModemPrm(text)) {}

TModem::TModem(const TModemPrm& prm) : prm_(prm), line_(std::make_unique<TRS232>(ModemLineParams(prm.port, prm.baud))) {}

TModem::~TModem() {
  try {
    Close();
  } catch (const std::exception&) {
    // A modem that no longer answers cannot be hung up from here either.
  }
}

bool TModem::SameSettings(const TPort& other) const {
  const auto* o = dynamic_cast<const TModem*>(&other);
  return o && o->prm_ == prm_;
}

bool TModem::Connected() {
  if (prm_.useRlsd) {
    bool supported = false;
    const bool carrier = line_->CarrierDetect(supported);
    if (supported) return carrier;
  }
  return state_ == 2;
}

std::string TModem::SendAt(const std::string& command, int seconds) {
  const int waitMs = seconds * 1000;
  std::string sent;
  if (!command.empty()) {
    sent = "AT" + trim(command);
    ReportLinkLine(LinkLineKind::ModemSent, sent);
    const std::string line = sent + "\r";
    if (line_->Write(reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<int>(line.size())) !=
        static_cast<int>(line.size()))
      throw std::runtime_error(kNoModem);
  }
  std::string reply;
  for (int echoes = 0;;) {
    std::uint8_t buf[64];
    const int n = line_->Read(buf, sizeof buf, waitMs);
    if (n == 0) {
      if (sent == "AT") break;  // a bare "AT" may go unanswered by a modem in data mode
      throw std::runtime_error(kNoModem);
    }
    reply = trim(std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
    ReportModemReply(reply);
    // The modem repeats the command first when its echo is on.
    if (reply != sent || ++echoes > 1) break;
  }
  sleepMs(300);
  return reply;
}

void TModem::SendAtExpectOk(const std::string& command, int seconds) {
  const std::string reply = SendAt(command, seconds);
  if (!contains(reply, "OK") && reply != "0") throw std::runtime_error("Ошибка в строке запроса к модему: " + command);
}

void TModem::dial() {
  if (ui().waitExists()) {
    std::string shown = prm_.phone;
    if (!shown.empty() && (shown[0] == 'P' || shown[0] == 'T')) shown[0] = ' ';
    ui().setWaitStatus("Ожидание соединения с " + shown);
  }
  const std::int64_t start = monotonicMs();
  DialReply r = ClassifyDialReply(SendAt("D" + prm_.phone, prm_.waitSeconds));
  for (int i = 0; r != DialReply::Connected && i < kExtraReplies; ++i) {
    const int elapsed = static_cast<int>((monotonicMs() - start) / 1000);
    r = ClassifyDialReply(SendAt("", std::max(1, prm_.waitSeconds - elapsed)));
  }
  // After ten replies without CONNECT the port counts as connected all the same; the
  // first exchange then finds out.
}

// A failed Open leaves the state as it was: a modem that never got through its
// initialisation is initialised again next time.
int TModem::Open() {
  line_->Open();
  if (!Connected()) {
    if (state_ == 0) {
      if (ui().waitExists()) ui().setWaitStatus("Инициализация модема...");
      // Echo on, so replies can be told from the command; S7 is the modem's own carrier wait.
      SendAtExpectOk(prm_.init + "E1S7=" + std::to_string(prm_.waitSeconds), 5);
    }
    dial();
  }
  state_ = 2;
  return prm_.holdSeconds;
}

void TModem::hangUp() {
  line_->Purge();
  // The escape needs a second of silence on each side of "+++".
  sleepMs(1000);
  const std::uint8_t escape[] = {'+', '+', '+'};
  ReportLinkLine(LinkLineKind::ModemSent, "+++");
  line_->Write(escape, sizeof escape);
  try {
    SendAt("", 5);
  } catch (const std::exception&) {
  }
  try {
    SendAt("H", 5);
  } catch (const std::exception&) {
  }
}

void TModem::Close() {
  if (!line_->IsOpen() || !Connected()) return;
  hangUp();
  line_->Close();
  state_ = 1;
}

int TModem::Write(const std::uint8_t* buffer, int length) {
  return state_ == 2 ? line_->Write(buffer, length) : 0;
}

int TModem::Read(std::uint8_t* buffer, int maxLength, int timeoutMs) {
  if (state_ != 2) return 0;
  return checkCarrierText(buffer, line_->Read(buffer, maxLength, timeoutMs));
}

int TModem::ReadAnswer(std::uint8_t* buffer, int maxLength, int timeoutMs, const TAnswerEnd& answer) {
  if (state_ != 2) return 0;
  return checkCarrierText(buffer, line_->ReadAnswer(buffer, maxLength, timeoutMs, answer));
}

// The modem reports a dropped call in the data stream itself.
int TModem::checkCarrierText(const std::uint8_t* buffer, int n) {
  if (std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)).find("NO CARRIER") !=
      std::string::npos) {
    state_ = 1;
    throw std::runtime_error("Удаленный модем разорвал соединение");
  }
  return n;
}
