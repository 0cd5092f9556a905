/*
 * Applies an edit of one dialog field to ExtModModel. The field states keep what the dialog shows,
 * and the working copies, the block bytes to be written, follow them. SetText sorts fields into
 * three kinds: the four GSM texts, the numeric fields of the kGsmNumbers table (range-checked
 * before they are stored), and the other texts, which are checked for cp1251 and whose port edits
 * tick their boxes. SetChecked keeps radio pairs exclusive, sets profile bits, and keeps boxes and
 * their port edits in step through SetText, which sets the box again from the port. SetIndex drops
 * list selections that are out of range.
 */
#include "ExtModFieldRules.h"

#include <algorithm>
#include <iterator>

#include "Cp1251.h"
#include "ExtModBlocks.h"
#include "ExtModParsers.h"

namespace extmod {

namespace {

// Gives the table one plain function per timeouts word. The value has already passed its range
// check, so the cut to 16 bits loses nothing.
template <int W>
void storeWord(WorkingCopies& c, int v) { SetWord(c, W, static_cast<std::uint16_t>(v)); }

// Each row lists the field, a fallback, min, max, a message and a store. FieldValue takes the
// fallback for text that neither parses nor looks numeric (123 for the NTP port, for example).
constexpr NumberField kGsmNumbers[] = {
    {Field::GsmServerPortEdit, 0, 0, 65535, "Неверный номер порта TCP сервера",
     [](WorkingCopies& c, int v) { c.gsmTcpPort = static_cast<std::uint16_t>(v); }},
    {Field::NTPPortEdit, 123, 0, 65535, "Неверный номер порта NTP сервера",
     [](WorkingCopies& c, int v) { c.ntpPort = static_cast<std::uint16_t>(v); }},
    {Field::UTCEdit, 3, -12, 14, "Неверный часовой пояс (-12...+14)",
     [](WorkingCopies& c, int v) { c.timeZone = static_cast<std::int8_t>(v); }},
    {Field::GsmExchangeTimeoutEdit, 10, 0, 65535, "Неверный таймаут отсутствия обмена (0...65535)",
     storeWord<kWordNoExchange>},
    {Field::GsmServerTimeoutEdit, 10, 0, 65535, "Неверный таймаут перезапуска модема (0...65535)",
     storeWord<kWordRestart>},
    {Field::GsmRepeatTimeoutEdit, 300, 0, 65535, "Неверный таймаут повтора по ошибке (0...65535)",
     storeWord<kWordRetry>},
    {Field::NTPSyncTimeEdit, 24, 0, 65535, "Неверный таймаут синхронизации (0...65535)", storeWord<kWordSyncPeriod>},
    {Field::NTPAboveTimeEdit, 1, 0, 65535, "Неверная разница во времени \"больше\" (0...65535)",
     storeWord<kWordCorrectAbove>},
    {Field::NTPBelowTimeEdit, 60, 0, 65535, "Неверная разница во времени \"меньше\" (0...65535)",
     storeWord<kWordCorrectBelow>},
    {Field::MaxClientsEdit, 1, 0, 99, "Неверное число TCP-клиентов (0...99)", storeWord<kWordMaxClients>},
    {Field::NetAdrEdit, 0, 0, 255, "Неверный сетевой адрес (0...255)",
     [](WorkingCopies& c, int v) { c.netAddress = static_cast<std::uint8_t>(v); }},
    {Field::FizAdrEdit, 0, 0, 16383, "Неверный физический адрес (0...16383)",
     [](WorkingCopies& c, int v) { c.physicalAddress = static_cast<std::uint16_t>(v); }},
    {Field::LogAdrEdit, 0, 0, 16383, "Неверный логический адрес (0...16383)",
     [](WorkingCopies& c, int v) { c.logicalAddress = static_cast<std::uint16_t>(v); }},
};

// Entry i of kPorts and entry i of kLinks belong together: a port edit and its box.
constexpr Field kPorts[] = {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit};
constexpr Field kLinks[] = {Field::cbLink1, Field::cbLink2, Field::cbLink3, Field::cbLink4};

// The port put in when a box is ticked while its port is 0.
constexpr const char* kServerPortOn = "10001";

int indexIn(const Field (&set)[4], Field f) {
  for (int i = 0; i < 4; ++i)
    if (set[i] == f) return i;
  return -1;
}

// The value of a port field as its box sees it: no number counts as 0.
std::int64_t portValue(const ExtModModel& m, Field f) { return IntegerOr(m[f].text, 0); }

// The four text fields whose copy follows every edit, and the copy each fills.
Block82* gsmTextCopy(ExtModModel& m, Field f) {
  switch (f) {
    case Field::GsmApnEdit: return &m.copies.apn;
    case Field::GsmApnUserEdit: return &m.copies.apnUser;
    case Field::GsmApnPasswordEdit: return &m.copies.apnPassword;
    case Field::NTPServerEdit: return &m.copies.ntpHost;
    default: return nullptr;
  }
}

// The text is cut to 80 characters before it is converted. If cp1251 cannot hold it, neither the
// field nor the copy changes and false is returned. A 90-character APN shows as its first 80.
bool setGsmText(ExtModModel& m, Field f, Block82& copy, const std::string& text) {
  const std::string cut = FirstChars(text, kTextWriteSize - 1);
  const auto field = TextField82(cut);
  if (!field) return false;
  m.mutableField(f).text = cut;
  copy = *field;
  if (f == Field::GsmApnPasswordEdit) m.apnPasswordPending = true;
  return true;
}

// The typed text is stored first, so a rejected value stays on screen while the copy keeps its
// last accepted value. An accepted value shows as std::to_string of what was stored.
void setNumber(ExtModModel& m, const NumberField& rule, const std::string& text) {
  auto& state = m.mutableField(rule.field);
  const auto value = FieldValue(text, rule.fallback, rule.min, rule.max);
  state.text = text;
  if (!value) return;
  rule.store(m.copies, *value);
  // The time zone field is left as typed; the others show what they stored.
  if (rule.field != Field::UTCEdit) state.text = std::to_string(*value);
  // The server box is ticked exactly when the stored port is non-zero.
  if (rule.field == Field::GsmServerPortEdit) m.mutableField(Field::cbGsmServer).checked = *value != 0;
}

// A text the module keeps as cp1251 must be one that cp1251 can hold.
bool holdsInCp1251(Field f, const std::string& text) {
  switch (f) {
    case Field::ssidJAPEdit:
    case Field::pswJAPEdit:
    case Field::ssidSAPEdit:
    case Field::pswSAPEdit:
    case Field::NetbiosNameEdit: return utf8ToCp1251(text).has_value();
    default: return true;
  }
}

// With the box on, a port of 0 becomes 10001; with it off, the port becomes "0". SetText is called
// only on a change, and it then sets cbServer again from port > 0.
void followServerBox(ExtModModel& m) {
  const bool on = m[Field::cbServer].checked;
  std::string port = m[Field::ServerPortEdit].text;
  if (on && portValue(m, Field::ServerPortEdit) == 0) port = kServerPortOn;
  if (!on) port = "0";
  if (port != m[Field::ServerPortEdit].text) m.SetText(Field::ServerPortEdit, port);
}

void selectRadio(ExtModModel& m, Field f, bool checked) {
  Field other = Field::None;
  switch (f) {
    case Field::rbAutoIPJAP: other = Field::rbManualIPJAP; break;
    case Field::rbManualIPJAP: other = Field::rbAutoIPJAP; break;
    case Field::rbAutoDHCPSAP: other = Field::rbManualDHCPSAP; break;
    case Field::rbManualDHCPSAP: other = Field::rbAutoDHCPSAP; break;
    // Any other field is left untouched.
    default: return;
  }
  // One of a pair is always selected.
  m.mutableField(f).checked = checked;
  m.mutableField(other).checked = !checked;
}

// 0 for fields not listed, so SetIndex stores -1 for them.
int listSize(Field f) {
  switch (f) {
    case Field::cbInterface1:
    case Field::cbInterface2: return kInterfaceTypes;
    case Field::cbBaud1:
    case Field::cbBaud2: return static_cast<int>(kBaudTexts.size());
    case Field::cbStop1:
    case Field::cbStop2: return kStopItems;
    case Field::cbParity1:
    case Field::cbParity2: return kParityItems;
    case Field::cbGsmRadioMode:
    case Field::cbAuthMethod: return 5;
    case Field::ecnSAPCombo: return 4;
    default: return 0;
  }
}

}  // namespace

const NumberField* GsmNumberFieldsBegin() { return std::begin(kGsmNumbers); }
const NumberField* GsmNumberFieldsEnd() { return std::end(kGsmNumbers); }

// A linear search of the table; nullptr when f is not a numeric field.
const NumberField* FindNumberField(Field f) {
  const auto* it = std::find_if(std::begin(kGsmNumbers), std::end(kGsmNumbers),
                                [f](const NumberField& n) { return n.field == f; });
  return it == std::end(kGsmNumbers) ? nullptr : it;
}

// Text that looks numeric but does not parse, or a number out of range, gives nullopt: "15" for
// UTCEdit (max 14) is rejected. Any other unparsed text gives the fallback.
std::optional<int> FieldValue(std::string_view text, int fallback, int min, int max) {
  const auto value = ParseInteger(text);
  if (!value) {
    if (LooksNumeric(text)) return std::nullopt;
    return fallback;
  }
  if (*value < min || *value > max) return std::nullopt;
  return *value;
}

// Returns false only when cp1251 cannot hold the text: the four GSM texts and the five fields
// named in holdsInCp1251. A number field returns true even when its value is rejected.
bool ExtModModel::SetText(Field f, const std::string& text) {
  if (Block82* copy = gsmTextCopy(*this, f)) return setGsmText(*this, f, *copy, text);
  if (const NumberField* rule = FindNumberField(f)) {
    setNumber(*this, *rule, text);
    return true;
  }
  if (!holdsInCp1251(f, text)) return false;
  mutableField(f).text = text;
  // Port edit i ticks link box i when its value is non-zero. The server box needs a value above 0,
  // so a negative port unticks it.
  if (const int port = indexIn(kPorts, f); port >= 0)
    mutableField(kLinks[port]).checked = portValue(*this, f) != 0;
  if (f == Field::ServerPortEdit) mutableField(Field::cbServer).checked = portValue(*this, f) > 0;
  if (f == Field::pswJAPEdit) japPasswordPending = true;
  if (f == Field::pswSAPEdit) sapPasswordPending = true;
  return true;
}

void ExtModModel::SetChecked(Field f, bool checked) {
  if (f == Field::rbAutoIPJAP || f == Field::rbManualIPJAP || f == Field::rbAutoDHCPSAP ||
      f == Field::rbManualDHCPSAP) {
    selectRadio(*this, f, checked);
    return;
  }
  mutableField(f).checked = checked;
  switch (f) {
    case Field::cbGsmEnableModem: SetProfileBit(copies, kBitModemCalls, checked); break;
    case Field::cbGsmEnableRouter: SetProfileBit(copies, kBitRouting, checked); break;
    case Field::cbEnableNTP: SetProfileBit(copies, kBitNtp, checked); break;
    // Unticking writes "0"; ticking with a port of 0 writes 10001. SetText then sets the box from
    // the stored value, and the next lines override that.
    case Field::cbGsmServer: {
      std::string port = (*this)[Field::GsmServerPortEdit].text;
      if (checked && IntegerOr(port, 0) == 0) port = kServerPortOn;
      if (!checked) port = "0";
      SetText(Field::GsmServerPortEdit, port);
      // A port that does not fit stays as typed; the box stays as the person set it.
      mutableField(Field::cbGsmServer).checked = checked || copies.gsmTcpPort != 0;
      break;
    }
    case Field::cbServer:
    case Field::cbRouter: followServerBox(*this); break;
    default:
      // Ticking a link box whose port is 0 puts in 10001; unticking it writes "0". Either way
      // SetText then sets the box again from its port.
      if (const int link = indexIn(kLinks, f); link >= 0) {
        const bool zero = portValue(*this, kPorts[link]) == 0;
        if (checked && zero) SetText(kPorts[link], kServerPortOn);
        if (!checked) SetText(kPorts[link], "0");
      }
      break;
  }
}

void ExtModModel::SetIndex(Field f, int index) {
  // An index out of range becomes -1 and leaves the copies unchanged; an accepted index is copied
  // to the block as it is.
  if (index < 0 || index >= listSize(f)) index = -1;
  mutableField(f).index = index;
  if (index < 0) return;
  if (f == Field::cbGsmRadioMode) copies.radioMode = static_cast<std::uint8_t>(index);
  if (f == Field::cbAuthMethod) copies.authIndex = static_cast<std::uint8_t>(index);
}

}  // namespace extmod
