/*
 * Holds the choices of the modem configuration form (port, modem type, side, speed text, ring
 * count) and turns them into a TModemConfigRequest. Open loads the types and selects the first
 * one. SelectType takes the offered speeds from that type's speed_slave entry and returns the
 * broken-file message when the entry has the wrong number of elements. Index setters ignore
 * out-of-range values, so the previous choice stays.
 */
#include "ModemConfigModel.h"

#include <algorithm>

TModemConfigModel::TModemConfigModel()
    : speeds_(std::begin(kMeterSideSpeeds), std::end(kMeterSideSpeeds)), speedText_("9600") {}

std::string TModemConfigModel::Open(std::vector<std::string> ports, const std::string& modemsPath) {
  ports_ = std::move(ports);
  portIndex_ = ports_.empty() ? -1 : 0;
  types_ = LoadModemTypes(modemsPath);
  if (types_.empty()) {
    typeIndex_ = -1;
    return kBrokenModemsFile;
  }
  return SelectType(0);
}

std::string TModemConfigModel::SelectType(int index) {
  if (index < 0 || index >= static_cast<int>(types_.size())) return {};
  typeIndex_ = index;
  const auto elements = SplitSpeedSlave(types_[static_cast<std::size_t>(index)].Value("speed_slave"));
  if (elements.size() != kMeterSideSpeedCount) return kBrokenModemsFile;
  speeds_ = OfferedSpeeds(elements);
  // The fourth entry, 9600 when every speed is offered; fewer entries select none.
  speedText_ = speeds_.size() > 3 ? speeds_[3] : std::string();
  return {};
}

void TModemConfigModel::SelectPort(int index) {
  if (index >= 0 && index < static_cast<int>(ports_.size())) portIndex_ = index;
}

void TModemConfigModel::SelectSide(TModemSide side) { side_ = side; }

void TModemConfigModel::SetSpeedText(const std::string& text) { speedText_ = text; }

// Rings are kept within 1..kMaxRings: 0 becomes 1.
void TModemConfigModel::SelectRings(int rings) { rings_ = std::clamp(rings, 1, kMaxRings); }

std::vector<std::string> TModemConfigModel::TypeNames() const {
  std::vector<std::string> names;
  for (const auto& t : types_) names.push_back(t.name);
  return names;
}

int TModemConfigModel::SpeedIndex() const {
  const auto it = std::find(speeds_.begin(), speeds_.end(), speedText_);
  // -1 when the speed text is not among those offered.
  return it == speeds_.end() ? -1 : static_cast<int>(it - speeds_.begin());
}

TModemConfigRequest TModemConfigModel::Request() const {
  TModemConfigRequest r;
  // With no type or port selected, those fields keep their defaults.
  if (typeIndex_ >= 0) r.type = types_[static_cast<std::size_t>(typeIndex_)];
  if (portIndex_ >= 0) r.portText = ports_[static_cast<std::size_t>(portIndex_)];
  r.side = side_;
  r.speedText = speedText_;
  r.rings = rings_;
  return r;
}
