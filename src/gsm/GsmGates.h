#pragma once
// What the meter's firmware offers of the GSM module, decided by the meter kind K and the
// firmware number F alone (kind 7 numbers its firmware from 1.00 again), and what the
// module itself offers (its descriptor and its modem's model text).
#include <cstdint>
#include <optional>
#include <string_view>

namespace gsm {

enum class GsmFeature {
  Page,                  // not a two-slot meter: those configure modules in the module dialog
  ModemRestartTimer,     // timer word 2 restarts the modem (older: the TCP server)
  DescriptorAvailability,  // SMS/GPRS/routing bits of descriptor byte 9 are meaningful
  ModelCheck,            // model text (250) and SMTP security (152)
  RadioTechnology,       // radio access technology (241) and signal report (251)
  ServerAndTimers,       // TCP server port (136), timers (137), routing flag
  TimeSync,              // timer words 4-7, NTP server (138), UTC (139), NTP flag, sync state
  ModemCallsForced,      // the modem connections flag is shown set whatever the module says
  StatePanel,            // the test window's indicators and restart command
  TestDetail,            // detail number after test codes 168, 170, 174, 178
};

inline constexpr int kKindOwnNumbering = 7;

class GsmGates {
 public:
  GsmGates(int kind, int firmware) : kind_(kind), firmware_(firmware) {}
  bool offers(GsmFeature feature) const;
  bool operator()(GsmFeature feature) const { return offers(feature); }
  int kind() const { return kind_; }
  int firmware() const { return firmware_; }

 private:
  int kind_;
  int firmware_;
};

// Firmware numbers of the two-slot meters.
bool IsTwoSlotFirmware(int firmware);

struct GsmAvailability {
  bool csd = false, sms = false, gprs = false, routing = false;
};

inline constexpr std::uint8_t kModuleCodeGsm = 2;

// From descriptor byte 12 (module code) and byte 9 (bits 0 SMS, 1 GPRS, 2 routing);
// model is the text of block 250 when it was read (only when the model check is offered).
GsmAvailability ModuleAvailability(std::uint8_t moduleCode, std::uint8_t availabilityBits, const GsmGates& gates,
                                   const std::optional<std::string_view>& model);

// The modem family from the beginning of the model text; 0 when unknown. Only family 2
// takes secure SMTP.
int ModemFamily(std::string_view model);
inline constexpr int kFamilySecureSmtp = 2;

}  // namespace gsm
