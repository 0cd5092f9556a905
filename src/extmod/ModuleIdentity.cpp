/*
 * Names module codes for the slot list, takes the type identifier out of a slot descriptor and
 * folds a firmware version into the number that tells a two-slot meter.
 */
#include "ModuleIdentity.h"

#include "Cp1251.h"

namespace extmod {

std::string ModuleKindName(int code) {
  switch (code) {
    case kModNone: return "нет";
    case kModRsRf: return "RS/RF";
    case kModGsm: return "GSM/GPRS";
    case kModEthernet: return "ETHERNET";
    case kModWifi: return "WIFI";
    case kModNbIot: return "NBIOT";
    default: return "???";
  }
}

std::string ModuleSlotName(int code) {
  if (code == kModNone) return "нет";
  return "MOD" + std::to_string(code) + " (" + ModuleKindName(code) + ")";
}

bool KnownModuleCode(int code) { return code >= kModNone && code <= kModUnnamed; }

std::string ModuleDescriptor::typeId() const {
  std::string text;
  // Stops at the first zero byte or after eight bytes, whichever comes first.
  for (std::size_t i = 0; i < 8 && bytes[i] != 0; ++i) text.push_back(static_cast<char>(bytes[i]));
  return cp1251ToUtf8(text);
}

int FirmwareNumber(const std::string& version) {
  int number = 0;
  // Non-digits are skipped rather than ending the scan: "6.12" gives 612, and "61234" gives 6123
  // because only four characters are looked at.
  for (std::size_t i = 0; i < version.size() && i < 4; ++i)
    if (version[i] >= '0' && version[i] <= '9') number = number * 10 + (version[i] - '0');
  return number;
}

bool IsTwoSlotFirmware(int firmware) { return firmware >= 600 && firmware <= 649; }

}  // namespace extmod
