/*
 * Gives the network, bench and modem ports their parsing and comparison, while opening any of them
 * throws kPortNotSupported. Each constructor reads its description text; SameSettings compares
 * fields only when the other port has the same dynamic type.
 */
#include "PendingPorts.h"

#include <stdexcept>

#include "StrPrm.h"

namespace {

void readInt(TStrPrm& list, int& field) {
  std::string v;
  std::uint64_t n = 0;
  // A value that is missing, blank, not a number or above the int maximum leaves the field's
  // default.
  if (list.ReadText(v) && parseDecimal(v, 0x7FFFFFFF, n) == TStrPrm::ReadResult::Taken) field = static_cast<int>(n);
}

}  // namespace

int TUnopenablePort::Open() { throw std::runtime_error(kPortNotSupported); }

TXPort::TXPort(const std::string& text) {
  TStrPrm list(text);
  list.ReadText(host);
  list.ReadText(port);
  readInt(list, answerTimeout);
  readInt(list, interval);
  readInt(list, openTimeout);
  readInt(list, delayAfterOpen);
  readInt(list, delayBeforeSend);
}

bool TXPort::SameSettings(const TPort& other) const {
  const auto* o = dynamic_cast<const TXPort*>(&other);
  return o && o->host == host && o->port == port && o->answerTimeout == answerTimeout && o->interval == interval &&
         o->openTimeout == openTimeout && o->delayAfterOpen == delayAfterOpen && o->delayBeforeSend == delayBeforeSend;
}

TClouSocketPort::TClouSocketPort(const std::string& text) : params(ParseSerialParams(TSerialParams{}, text)) {
  if (!SerialParamsInRange(params)) throw std::runtime_error(kSerialParamError);
}

bool TModem::SameSettings(const TPort& other) const {
  const auto* o = dynamic_cast<const TModem*>(&other);
  // Every parsed modem field is compared through TModemPrm's defaulted equality.
  return o && o->prm == prm;
}

void SelectBenchPlace(const std::string&) { throw std::runtime_error(kPortNotSupported); }
