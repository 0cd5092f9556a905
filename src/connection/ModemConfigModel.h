#pragma once
// What the modem configuration dialog shows and edits: the serial port, the modem type
// out of modems.cfg, the side the modem goes to, the speed and the rings. The dialog puts
// this on the screen and sends every edit here; the run takes its request from it.
#include <string>
#include <vector>

#include "ModemConfigRun.h"
#include "ModemTypes.h"

inline constexpr const char* kComputerSideText = "на стороне компьютера";
inline constexpr const char* kMeterSideText = "на стороне электросчетчика";
inline constexpr int kMaxRings = 10;

class TModemConfigModel {
 public:
  TModemConfigModel();

  // Takes the ports present and the types of modems.cfg, selects the first of each and
  // applies the type. The text for the error box, empty when there is nothing to say
  // (no modems.cfg, or a first type that is broken, is said).
  std::string Open(std::vector<std::string> ports, const std::string& modemsPath);
  // The speed list follows the type's "speed_slave"; a broken one keeps the list and
  // returns the error text.
  std::string SelectType(int index);
  void SelectPort(int index);
  void SelectSide(TModemSide side);
  void SetSpeedText(const std::string& text);
  void SelectRings(int rings);

  const std::vector<std::string>& Ports() const { return ports_; }
  int PortIndex() const { return portIndex_; }
  std::vector<std::string> TypeNames() const;
  int TypeIndex() const { return typeIndex_; }
  TModemSide Side() const { return side_; }
  // The rings matter only to a modem that answers calls: the meter's.
  bool RingsEnabled() const { return side_ == TModemSide::Meter; }
  const std::vector<std::string>& Speeds() const { return speeds_; }
  const std::string& SpeedText() const { return speedText_; }
  // The entry the speed text is, -1 when it is none.
  int SpeedIndex() const;
  int Rings() const { return rings_; }

  TModemConfigRequest Request() const;

 private:
  std::vector<std::string> ports_;
  int portIndex_ = -1;
  std::vector<TModemType> types_;
  int typeIndex_ = -1;
  TModemSide side_ = TModemSide::Computer;
  std::vector<std::string> speeds_;
  std::string speedText_;
  int rings_ = 1;
};
