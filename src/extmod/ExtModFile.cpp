// The module configuration file (*.mod): an INI file in cp1251 with the fields of the
// GSM, Ethernet or Wi-Fi page, so that one configuration can be applied to many modules.
#include <fstream>
#include <stdexcept>

#include "ExtModOperations.h"
#include "ExtModParsers.h"
#include "IniFile.h"
#include "TextFile.h"

namespace extmod {

namespace {

// How a key is kept: what the field gives on save, and what the field gets on load.
enum class Kind {
  Bool,      // a box or radio button, 1 or 0
  Index,     // a list's index
  Text,      // the field's text as typed
  Number,    // save: the number parser with the maximum (-1 when invalid)
  Integer,   // save: the text as integer, the fallback when it is none
  TimeZone,  // save: the time zone value held; load: shown in its display form
};

struct Key {
  const char* section;
  const char* key;
  Kind kind;
  Field field;
  int param;            // Number: maximum; Integer: fallback on save
  const char* loadDefault;
};

// The default APN a file without one gets.
constexpr const char* kDefaultApn = "internet";

constexpr Key kGsmKeys[] = {
    {"GSM", "radio", Kind::Index, Field::cbGsmRadioMode, 0, "0"},
    {"GSM", "csd", Kind::Bool, Field::cbGsmEnableModem, 0, "0"},
    {"GSM", "router", Kind::Bool, Field::cbGsmEnableRouter, 0, "0"},
    {"ADDRESS", "netadr", Kind::Number, Field::NetAdrEdit, 255, "0"},
    {"ADDRESS", "fizadr", Kind::Number, Field::FizAdrEdit, 16383, "0"},
    {"ADDRESS", "logadr", Kind::Number, Field::LogAdrEdit, 16383, "0"},
    {"GPRS", "auth", Kind::Index, Field::cbAuthMethod, 0, "0"},
    {"GPRS", "apn", Kind::Text, Field::GsmApnEdit, 0, kDefaultApn},
    {"GPRS", "apnuser", Kind::Text, Field::GsmApnUserEdit, 0, ""},
    {"GPRS", "tcpport", Kind::Number, Field::GsmServerPortEdit, 65535, "0"},
    {"GPRS", "maxclients", Kind::Number, Field::MaxClientsEdit, 99, "1"},
    {"GPRS", "timesync", Kind::Bool, Field::cbEnableNTP, 0, "0"},
    {"GPRS", "ntp", Kind::Text, Field::NTPServerEdit, 0, kDefaultTimeServer},
    {"GPRS", "ntpport", Kind::Number, Field::NTPPortEdit, 65535, "123"},
    {"GPRS", "utc", Kind::TimeZone, Field::UTCEdit, 0, "3"},
    {"TIMEOUT", "exchange", Kind::Integer, Field::GsmExchangeTimeoutEdit, 60, "60"},
    {"TIMEOUT", "restart", Kind::Integer, Field::GsmServerTimeoutEdit, 1800, "1800"},
    {"TIMEOUT", "repeate", Kind::Integer, Field::GsmRepeatTimeoutEdit, 300, "300"},
    {"TIMEOUT", "ntpsync", Kind::Integer, Field::NTPSyncTimeEdit, 24, "24"},
    {"TIMEOUT", "ntpabove", Kind::Integer, Field::NTPAboveTimeEdit, 1, "1"},
    {"TIMEOUT", "ntpbelow", Kind::Integer, Field::NTPBelowTimeEdit, 60, "60"},
};

constexpr Key kEthernetKeys[] = {
    {"LAN", "mac", Kind::Text, Field::EthMacEdit, 0, "00:00:00:00:00:00"},
    {"LAN", "ip", Kind::Text, Field::EthIpEdit, 0, "0.0.0.0"},
    {"LAN", "mask", Kind::Text, Field::EthMaskEdit, 0, "255.255.255.255"},
    {"LAN", "gate", Kind::Text, Field::EthGateEdit, 0, "0.0.0.0"},
    {"LINK", "port1", Kind::Number, Field::Port1Edit, 65535, "0"},
    {"LINK", "port2", Kind::Number, Field::Port2Edit, 65535, "0"},
    {"LINK", "port3", Kind::Number, Field::Port3Edit, 65535, "0"},
    {"LINK", "port4", Kind::Number, Field::Port4Edit, 65535, "0"},
    {"LINK", "rtr1", Kind::Bool, Field::cbRoute1, 0, "0"},
    {"LINK", "rtr2", Kind::Bool, Field::cbRoute2, 0, "0"},
    {"LINK", "rtr3", Kind::Bool, Field::cbRoute3, 0, "0"},
    {"LINK", "rtr4", Kind::Bool, Field::cbRoute4, 0, "0"},
    {"TIMEOUT", "too", Kind::Integer, Field::ExchangeTimeoutEdit, 10, "10"},
    {"TIMEOUT", "tpm", Kind::Integer, Field::RecoverTimeoutEdit, 10, "10"},
};

// The Wi-Fi timeouts save with the defaults a load uses, so that a file loads back as saved.
constexpr Key kWifiKeys[] = {
    {"JAP", "enable", Kind::Bool, Field::cbJAP, 0, "0"},
    {"JAP", "ssid", Kind::Text, Field::ssidJAPEdit, 0, ""},
    {"JAP", "psw", Kind::Text, Field::pswJAPEdit, 0, ""},
    {"JAP", "mac", Kind::Text, Field::macJAPEdit, 0, ""},
    {"JAP", "dhcp", Kind::Bool, Field::rbAutoIPJAP, 0, "0"},
    {"JAP", "ip", Kind::Text, Field::ipJAPEdit, 0, "0.0.0.0"},
    {"JAP", "mask", Kind::Text, Field::maskJAPEdit, 0, "0.0.0.0"},
    {"JAP", "gate", Kind::Text, Field::gwJAPEdit, 0, "0.0.0.0"},
    {"SAP", "enable", Kind::Bool, Field::cbSAP, 0, "0"},
    {"SAP", "hide", Kind::Bool, Field::cbHideSAP, 0, "0"},
    {"SAP", "ssid", Kind::Text, Field::ssidSAPEdit, 0, ""},
    {"SAP", "psw", Kind::Text, Field::pswSAPEdit, 0, ""},
    {"SAP", "ecn", Kind::Index, Field::ecnSAPCombo, 0, "3"},
    {"SAP", "chl", Kind::Text, Field::chlSAPEdit, 0, "13"},
    {"SAP", "ip", Kind::Text, Field::ipSAPEdit, 0, "0.0.0.0"},
    {"SAP", "mask", Kind::Text, Field::maskSAPEdit, 0, "0.0.0.0"},
    {"SAP", "gate", Kind::Text, Field::gwSAPEdit, 0, "0.0.0.0"},
    {"SAP", "dhcp", Kind::Bool, Field::rbAutoDHCPSAP, 0, "0"},
    {"SAP", "ip1", Kind::Text, Field::ip1DHCPSAPEdit, 0, "0.0.0.0"},
    {"SAP", "ip2", Kind::Text, Field::ip2DHCPSAPEdit, 0, "0.0.0.0"},
    {"LINK", "port", Kind::Number, Field::ServerPortEdit, 65535, "0"},
    {"LINK", "router", Kind::Bool, Field::cbRouter, 0, "0"},
    {"LINK", "netbios", Kind::Bool, Field::cbNetbios, 0, "0"},
    {"LINK", "nb_name", Kind::Text, Field::NetbiosNameEdit, 0, ""},
    {"TIMEOUT", "too", Kind::Integer, Field::ExchangeTimeoutWIFIEdit, 60, "60"},
    {"TIMEOUT", "tpm", Kind::Integer, Field::RecoverTimeoutWIFIEdit, 1100, "1100"},
    {"TIMEOUT", "tpp", Kind::Integer, Field::RepeateConnectWIFIEdit, 30, "30"},
};

struct Layout {
  const Key* begin;
  const Key* end;
};

std::optional<Layout> layoutOf(int moduleCode) {
  switch (moduleCode) {
    case kModGsm: return Layout{std::begin(kGsmKeys), std::end(kGsmKeys)};
    case kModEthernet: return Layout{std::begin(kEthernetKeys), std::end(kEthernetKeys)};
    case kModWifi: return Layout{std::begin(kWifiKeys), std::end(kWifiKeys)};
    default: return std::nullopt;
  }
}

std::string savedValue(const ExtModModel& m, const Key& k) {
  const FieldState& f = m[k.field];
  switch (k.kind) {
    case Kind::Bool: return f.checked ? "1" : "0";
    case Kind::Index: return std::to_string(f.index);
    case Kind::Text: return f.text;
    case Kind::Number: return std::to_string(ParseNumber(f.text, k.param));
    case Kind::Integer: return std::to_string(IntegerOr(f.text, k.param));
    case Kind::TimeZone: return std::to_string(m.copies.timeZone);
  }
  return {};
}

// A number key: the default when the value is missing or no number.
std::int64_t integerKey(const TIniFile& ini, const Key& k) {
  return IntegerOr(ini.readString(k.section, k.key, k.loadDefault), IntegerOr(k.loadDefault, 0));
}

void loadKey(ExtModModel& m, const TIniFile& ini, const Key& k) {
  switch (k.kind) {
    case Kind::Bool: m.SetChecked(k.field, integerKey(ini, k) != 0); return;
    case Kind::Index: {
      const std::int64_t index = integerKey(ini, k);
      m.SetIndex(k.field, index >= 0 && index <= 255 ? static_cast<int>(index) : -1);
      return;
    }
    case Kind::Text:
      if (!m.SetText(k.field, ini.readString(k.section, k.key, k.loadDefault)))
        throw std::runtime_error("Недопустимые символы в значении " + std::string(k.key) + " раздела [" +
                                 k.section + "] файла " + ini.path());
      return;
    case Kind::Number:
    case Kind::Integer: m.SetText(k.field, std::to_string(integerKey(ini, k))); return;
    case Kind::TimeZone: m.SetText(k.field, TimeZoneText(static_cast<int>(integerKey(ini, k)))); return;
  }
}

}  // namespace

void RequireReadableFile(const std::string& path) {
  if (!textFileExists(path)) throw std::runtime_error("Файл " + path + " не найден");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Не удается прочитать файл " + path);
}

bool HasFileLayout(int moduleCode) { return layoutOf(moduleCode).has_value(); }

bool SaveModFile(ExtModModel& model, const std::string& path) {
  // Checked first: for a kind without a file there is nothing to validate either.
  const auto layout = layoutOf(model.moduleCode);
  if (!layout) return false;
  Validate(model);
  TIniEdit file(path);
  for (const Key* k = layout->begin; k != layout->end; ++k) file.writeString(k->section, k->key, savedValue(model, *k));
  // Wi-Fi passwords are kept in clear: a new file is for its owner's eyes only.
  file.commit(0600);
  return true;
}

bool LoadModFile(ExtModModel& model, const std::string& path) {
  const auto layout = layoutOf(model.moduleCode);
  if (!layout) return false;
  RequireReadableFile(path);
  const TIniFile ini(path);
  for (const Key* k = layout->begin; k != layout->end; ++k) loadKey(model, ini, *k);
  return true;
}

bool FileHoldsLayout(int moduleCode, const std::string& path) {
  const TIniFile ini(path);
  const std::initializer_list<const char*> gsm{"GSM", "ADDRESS", "GPRS"}, ethernet{"LAN"}, wifi{"JAP", "SAP"};
  std::initializer_list<const char*> own;
  switch (moduleCode) {
    case kModGsm: own = gsm; break;
    case kModEthernet: own = ethernet; break;
    case kModWifi: own = wifi; break;
    default: return false;
  }
  for (const char* section : own)
    if (!ini.sectionKeys(section).empty()) return true;
  return false;
}

}  // namespace extmod
