#pragma once
// modems.cfg, next to the program: one section per modem type, in file order, holding the
// AT commands (written without "AT") that prepare a modem of that type as the computer's
// modem ("_master" keys) or as the meter's ("_slave" keys).
#include <iterator>
#include <map>
#include <string>
#include <vector>

enum class TModemSide { Computer, Meter };

inline constexpr const char* kModemsFileName = "modems.cfg";
inline constexpr const char* kBrokenModemsFile = "Поврежден файл 'modems.cfg'";

// The meter-side speeds, one per element of "speed_slave", in its order.
inline constexpr const char* kMeterSideSpeeds[] = {"1200", "2400", "4800", "9600", "19200"};
inline constexpr std::size_t kMeterSideSpeedCount = std::size(kMeterSideSpeeds);

struct TModemType {
  std::string name;
  std::map<std::string, std::string> values;  // by lower-case key

  // Empty when the key is missing.
  std::string Value(const std::string& key) const;
  // key + "_master" for the computer side, key + "_slave" for the meter side.
  std::string Value(const std::string& key, TModemSide side) const;
  bool IsGsm() const;
};

// Every section of the file, in file order; none when the file is missing.
std::vector<TModemType> LoadModemTypes(const std::string& path);

// The elements of "speed_slave": they end at ";", at a blank or at a control character,
// so blanks around a ";" separate nothing more; an element in double quotes may hold
// blanks (two quotes inside stand for one). "a;;b" has an empty element in the middle.
std::vector<std::string> SplitSpeedSlave(const std::string& text);

// The speed list a type offers for "speed_slave": the speed of every non-empty element,
// in order. Empty when the text does not have exactly five elements.
std::vector<std::string> OfferedSpeeds(const std::vector<std::string>& speedSlave);
