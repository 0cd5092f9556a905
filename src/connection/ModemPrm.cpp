/*
 * Turns the modem parameter text into TModemPrm and back through TStrPrm, one value per field in a
 * fixed order: phone, port, init, wait, hold, baud, RLSD. Both directions rest on the defaults: an
 * empty or missing value keeps one, and a default is written as an empty slot.
 */
#include "ModemPrm.h"

#include <stdexcept>

#include "StrPrm.h"

namespace {

// Kept leaves the default in place; only a number too big for its field, such as 300 for a byte,
// is an error.
void check(TStrPrm::ReadResult r) {
  if (r == TStrPrm::ReadResult::OutOfRange) throw std::runtime_error(kModemParamError);
}

void readNonEmpty(TStrPrm& list, std::string& field) {
  std::string v;
  if (list.ReadText(v) && !v.empty()) field = v;
}

}  // namespace

TModemPrm ParseModemPrm(const std::string& text) {
  TModemPrm p;
  TStrPrm list(text);
  readNonEmpty(list, p.phone);
  check(list.ReadU8(p.port));
  readNonEmpty(list, p.init);
  check(list.ReadU8(p.waitSeconds));
  check(list.ReadU8(p.holdSeconds));
  check(list.ReadU32(p.baud));
  p.useRlsd = list.ReadBool();
  if (p.port == 0 || p.baud < 100 || p.baud > 115200) throw std::runtime_error(kModemParamError);
  return p;
}

std::string FormatModemPrm(const TModemPrm& p) {
  const TModemPrm d;
  TStrPrm list;
  list.WriteText(p.phone);
  if (p.port != d.port) list.WriteInt(p.port); else list.WriteEmpty();
  list.WriteText(p.init);
  if (p.waitSeconds != d.waitSeconds) list.WriteInt(p.waitSeconds); else list.WriteEmpty();
  if (p.holdSeconds != d.holdSeconds) list.WriteInt(p.holdSeconds); else list.WriteEmpty();
  if (p.baud != d.baud) list.WriteInt(p.baud); else list.WriteEmpty();
  if (!p.useRlsd) list.WriteInt(0); else list.WriteEmpty();
  return list.Text();
}
