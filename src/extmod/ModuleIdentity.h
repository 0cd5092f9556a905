#pragma once
// Which module sits in a slot, as the meter tells it (parameter 68), and the meter
// firmware number that says whether the meter has two slots.
#include <array>
#include <cstdint>
#include <string>

namespace extmod {

enum ModuleCode : int {
  kModNone = 0,
  kModRsRf = 1,
  kModGsm = 2,
  kModEthernet = 3,
  kModWifi = 4,
  kModNbIot = 5,
  kModUnnamed = 6,
};

// "нет", "RS/RF", "GSM/GPRS", "ETHERNET", "WIFI", "NBIOT", "???" for anything else.
std::string ModuleKindName(int code);
// The name beside a slot's button when the person chooses the slot: "нет" for an empty
// slot, else "MOD" + code + " (" + kind name + ")", e.g. "MOD3 (ETHERNET)", "MOD7 (???)".
std::string ModuleSlotName(int code);
bool KnownModuleCode(int code);  // 0..6

// 68/0 (slot 1) and 68/1 (slot 2), 14 bytes.
struct ModuleDescriptor {
  std::array<std::uint8_t, 14> bytes{};
  std::string typeId() const;            // bytes 0..7 as they stand (cp1251 -> UTF-8)
  std::uint8_t availability() const { return bytes[9]; }
  std::uint8_t configured() const { return bytes[12]; }
  std::uint8_t installed() const { return bytes[13]; }
};

// Every decimal digit among the first four characters, folded in (x10 + digit).
int FirmwareNumber(const std::string& version);
// 600..649: two module slots, the GSM module behind a switched channel.
bool IsTwoSlotFirmware(int firmware);

}  // namespace extmod
