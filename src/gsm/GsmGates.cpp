/*
 * Answers which GSM features a meter's firmware offers by scanning a table with one firmware range
 * per feature, using the kind-7 column for meter kind 7 and the other column for every other kind.
 * It also works out what the module offers: circuit-switched data, SMS, GPRS and routing from the
 * descriptor's module code and availability bits, narrowed by the modem model text. Separately, it
 * maps the model text's prefix to a modem family number.
 */
#include "GsmGates.h"

#include <array>
#include <climits>

namespace gsm {

namespace {

// Firmware numbers lo..hi (inclusive) that offer a feature, or that do not when outside.
struct FirmwareRange {
  int lo;
  int hi;
  bool outside = false;
  // The range is inclusive, and `outside` inverts the answer: kNotTwoSlot holds for 599 and 650
  // but not for 620.
  bool holds(int firmware) const {
    const bool in = firmware >= lo && firmware <= hi;
    return outside ? !in : in;
  }
};

// The given number itself does not offer the feature: above(359) starts at 360.
constexpr FirmwareRange above(int firmware) { return {firmware + 1, INT_MAX}; }
// Holds for every firmware number, so the feature is always offered in that column.
constexpr FirmwareRange kAny{INT_MIN, INT_MAX};
constexpr FirmwareRange kTwoSlot{600, 649};
constexpr FirmwareRange kNotTwoSlot{600, 649, true};

struct GateRow {
  GsmFeature feature;
  FirmwareRange kind7;  // meter kind 7 has its own firmware numbering
  FirmwareRange other;
};

// When each feature came with the meter's firmware.
constexpr std::array<GateRow, 10> kGates{{
    {GsmFeature::Page, kNotTwoSlot, kNotTwoSlot},
    {GsmFeature::ModemRestartTimer, kAny, above(359)},
    {GsmFeature::DescriptorAvailability, kAny, above(350)},
    {GsmFeature::ModelCheck, above(103), above(365)},
    {GsmFeature::RadioTechnology, above(105), above(370)},
    {GsmFeature::ServerAndTimers, kAny, above(350)},
    {GsmFeature::TimeSync, kAny, above(356)},
    {GsmFeature::ModemCallsForced, {350, 350}, {350, 350}},
    {GsmFeature::StatePanel, kAny, above(359)},
    {GsmFeature::TestDetail, kAny, above(350)},
}};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// A feature with no row in the table is never offered.
bool GsmGates::offers(GsmFeature feature) const {
  for (const auto& row : kGates)
    if (row.feature == feature) return (kind_ == kKindOwnNumbering ? row.kind7 : row.other).holds(firmware_);
  return false;
}

bool IsTwoSlotFirmware(int firmware) { return kTwoSlot.holds(firmware); }

GsmAvailability ModuleAvailability(std::uint8_t moduleCode, std::uint8_t availabilityBits, const GsmGates& gates,
                                   const std::optional<std::string_view>& model) {
  GsmAvailability a;
  // Any module code other than GSM leaves all four availabilities false.
  if (moduleCode != kModuleCodeGsm) return a;
  // These modems have no circuit-switched data.
  a.csd = true;
  // The model prefixes can clear csd only when the model text was read and the firmware has the
  // model check; otherwise csd stays true.
  if (model && gates(GsmFeature::ModelCheck))
    for (std::string_view prefix : {"M95", "UC200T", "EC2", "SLM770"})
      if (startsWith(*model, prefix)) a.csd = false;
  if (gates(GsmFeature::DescriptorAvailability)) {
    a.sms = availabilityBits & 0x01;
    a.gprs = availabilityBits & 0x02;
    a.routing = availabilityBits & 0x04;
  } else {
    // Without the descriptor bits, SMS and GPRS are assumed and routing stays false.
    a.sms = a.gprs = true;
  }
  return a;
}

// Checks run in order, so "UC200T" gives 6 and "M95" gives 2, the only family taking secure SMTP.
int ModemFamily(std::string_view model) {
  if (startsWith(model, "UG9")) return 5;
  if (startsWith(model, "UC200")) return 6;
  if (startsWith(model, "M10") || startsWith(model, "M12")) return 1;
  if (startsWith(model, "M95")) return 2;
  // SARA-G3xx and SARA-U2xx, whatever the separator after SARA.
  if (model.size() >= 7 && startsWith(model, "SARA")) {
    const std::string_view series = model.substr(5, 2);
    if (series == "G3") return 3;
    if (series == "U2") return 4;
  }
  return 0;
}

}  // namespace gsm
