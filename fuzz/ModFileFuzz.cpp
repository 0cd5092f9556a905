// Files the program loads settings from that other people edit: module configuration files
// (.mod) and the modem types of modems.cfg.
//
// Input: one selector byte, then the file. Selector % 4: 0 modems.cfg, 1 a GSM module's
// .mod, 2 an Ethernet module's, 3 a Wi-Fi module's.
//
// .mod: a file loads or fails with a message; a loaded page that validates saves, and the
// saved file loads back into the same page (and validates again); saving over the file
// keeps every key that is not the page's.
// modems.cfg: every section is a type with the file's values; choosing a type offers the
// speeds of its "speed_slave" or says the file is damaged; a speed the list offers is one
// the configuration takes; "speed_slave" elements written back in the file's syntax split
// into the same elements.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ExtModOperations.h"
#include "FuzzSupport.h"
#include "IniFile.h"
#include "ModemConfigModel.h"
#include "ModemConfigRun.h"
#include "ModemTypes.h"

using namespace extmod;

namespace {

// ---- .mod files ----

ExtModModel modelOf(int code) {
  DialogInputs in;
  in.descriptor.bytes[12] = in.descriptor.bytes[13] = static_cast<std::uint8_t>(code);
  // The GSM module has this dialog only on a two-slot meter.
  in.meterFirmware = code == kModGsm ? 610 : 365;
  return ExtModModel(in);
}

std::string trim(const std::string& s) {
  const auto* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// An INI value has no blanks at its ends: a text field that has them (typed, or left by
// cutting a long value at 80 characters) loads back without them. *trimmedOnly tells
// whether such a difference was seen.
std::string fieldsDiff(const ExtModModel& a, const ExtModModel& b, bool* trimmedOnly = nullptr) {
  std::string diff;
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const FieldState &x = a.fields[i], &y = b.fields[i];
    if (trimmedOnly && x.text != y.text && trim(x.text) == y.text) *trimmedOnly = true;
    if ((trimmedOnly ? trim(x.text) : x.text) != y.text || x.checked != y.checked || x.index != y.index)
      diff += "\n  field " + std::to_string(i) + ": " + fuzz::Shown(x.text) + "/" + std::to_string(x.checked) + "/" +
              std::to_string(x.index) + " -> " + fuzz::Shown(y.text) + "/" + std::to_string(y.checked) + "/" +
              std::to_string(y.index);
  }
  return diff;
}

bool sameCopies(const WorkingCopies& a, const WorkingCopies& b) {
  return a.timeouts == b.timeouts && a.ethernet == b.ethernet && a.jap == b.jap && a.sap == b.sap &&
         a.tcpServer == b.tcpServer && a.netbios == b.netbios && a.japSsid == b.japSsid &&
         a.japPassword == b.japPassword && a.sapSsid == b.sapSsid && a.sapPassword == b.sapPassword &&
         a.apn == b.apn && a.apnUser == b.apnUser && a.profile0 == b.profile0 && a.ntpPort == b.ntpPort &&
         a.ntpHost == b.ntpHost && a.timeZone == b.timeZone && a.netAddress == b.netAddress &&
         a.radioMode == b.radioMode && a.authIndex == b.authIndex && a.logicalAddress == b.logicalAddress &&
         a.physicalAddress == b.physicalAddress && a.gsmTcpPort == b.gsmTcpPort;
}

using Keys = std::map<std::pair<std::string, std::string>, std::string>;

Keys keysOf(const std::string& path, std::size_t limit) {
  Keys keys;
  const TIniFile ini(path);
  for (const auto& section : ini.sectionNames())
    for (const auto& key : ini.sectionKeys(section)) {
      if (keys.size() >= limit) return keys;
      keys.emplace(std::make_pair(section, key), ini.readString(section, key, "\n"));
    }
  return keys;
}

bool isPageKey(const Keys& page, const std::pair<std::string, std::string>& key) {
  for (const auto& [k, v] : page)
    if (strcasecmp(k.first.c_str(), key.first.c_str()) == 0 && strcasecmp(k.second.c_str(), key.second.c_str()) == 0)
      return true;
  return false;
}

void checkModFile(int code, const std::string& file) {
  const std::string input = fuzz::WriteTempFile("input.mod", file);
  ExtModModel loaded = modelOf(code);
  try {
    LoadModFile(loaded, input);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Недопустимые символы в значении ", 0) == 0,
               "unexpected load error " + fuzz::Shown(e.what()));
    return;
  }
  const std::string saved = fuzz::TempFolder() + "/saved.mod";
  std::remove(saved.c_str());
  try {
    FUZZ_CHECK(SaveModFile(loaded, saved), "a kind with a layout saved nothing");
  } catch (const ValidationError&) {
    return;  // the dialog says what is wrong and saves nothing
  }
  ExtModModel back = modelOf(code);
  FUZZ_CHECK(LoadModFile(back, saved), "the saved file does not load");
  bool trimmed = false;
  const std::string diff = fieldsDiff(loaded, back, &trimmed);
  FUZZ_CHECK(diff.empty(), "the saved page does not load back:" + diff + "\n  input " + fuzz::Shown(file) +
                               "\n  saved " + fuzz::Shown(fuzz::ReadFileBytes(saved)));
  try {
    Validate(back);
  } catch (const ValidationError& e) {
    fuzz::Fail(__FILE__, __LINE__, "a page that saved does not validate after loading back: " + std::string(e.what()));
  }
  FUZZ_CHECK(trimmed || sameCopies(loaded.copies, back.copies), "what a Write would send differs after saving and loading back: " +
                                                         fuzz::Shown(fuzz::ReadFileBytes(saved)));

  // Saving over the input keeps what is not the page's.
  const Keys page = keysOf(saved, 1000);
  Keys others;
  for (const auto& [key, value] : keysOf(input, 64))
    if (!isPageKey(page, key)) others.emplace(key, value);
  if (others.empty()) return;
  SaveModFile(loaded, input);
  const TIniFile over(input);
  for (const auto& [key, value] : others) {
    const std::string now = over.readString(key.first, key.second, "\n");
    FUZZ_CHECK(now == value, "saving over the file changed [" + fuzz::Shown(key.first) + "] " + fuzz::Shown(key.second) +
                                 " from " + fuzz::Shown(value) + " to " + fuzz::Shown(now) + "\n  input " +
                                 fuzz::Shown(file) + "\n  now   " + fuzz::Shown(fuzz::ReadFileBytes(input)));
  }
  ExtModModel again = modelOf(code);
  LoadModFile(again, input);
  bool ignored = false;
  const std::string againDiff = fieldsDiff(loaded, again, &ignored);
  FUZZ_CHECK(againDiff.empty(), "the page saved over a file does not load back:" + againDiff);
}

// ---- modems.cfg ----

bool needsQuotes(const std::string& element) {
  for (const char c : element)
    if (static_cast<unsigned char>(c) <= ' ' || c == ';' || c == '"') return true;
  return false;
}

std::string joinSpeedSlave(const std::vector<std::string>& elements) {
  if (elements.size() == 1 && elements[0].empty()) return "\"\"";
  std::string text;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) text += ';';
    if (!needsQuotes(elements[i])) {
      text += elements[i];
      continue;
    }
    text += '"';
    for (const char c : elements[i]) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

void checkSpeedSlaveSyntax(const std::string& text) {
  const auto elements = SplitSpeedSlave(text);
  const std::string joined = joinSpeedSlave(elements);
  const auto again = SplitSpeedSlave(joined);
  FUZZ_CHECK(again == elements, "speed_slave " + fuzz::Shown(text) + " written back as " + fuzz::Shown(joined) +
                                    " splits differently");
}

void checkPlans(TModemConfigModel& model, const TModemType& type, const std::vector<std::string>& elements) {
  for (const auto side : {TModemSide::Computer, TModemSide::Meter}) {
    model.SelectSide(side);
    for (const auto& speed : std::vector<std::string>(model.Speeds())) {
      model.SetSpeedText(speed);
      TModemPlan plan;
      try {
        plan = CheckModemConfig(model.Request());
      } catch (const std::runtime_error& e) {
        // Only the type's own init_speed can make it unusable once its speeds are offered.
        FUZZ_CHECK(std::string(e.what()) == kBrokenModemsFile && !type.Value("init_speed").empty(),
                   "type " + fuzz::Shown(type.name) + " offers speed " + speed + " and then refuses it: " + e.what());
        continue;
      }
      FUZZ_CHECK(plan.baud == std::stoul(speed), "the plan's rate is not the chosen speed " + speed);
      if (side == TModemSide::Meter) {
        std::size_t at = 0;
        while (at < kMeterSideSpeedCount && speed != kMeterSideSpeeds[at]) ++at;
        FUZZ_CHECK(at < elements.size() && plan.speedCommand == elements[at] && !plan.speedCommand.empty(),
                   "the meter side would not send the speed command of " + speed);
      }
    }
  }
}

void checkModemsCfg(const std::string& file) {
  const std::string path = fuzz::WriteTempFile("modems.cfg", file);
  const auto types = LoadModemTypes(path);
  const TIniFile ini(path);
  const auto names = ini.sectionNames();
  FUZZ_CHECK(types.size() == names.size(), "not every section is a modem type");
  for (std::size_t i = 0; i < types.size(); ++i) {
    FUZZ_CHECK(types[i].name == names[i], "the types are not in file order");
    for (const auto& key : ini.sectionKeys(names[i]))
      FUZZ_CHECK(types[i].Value(key) == ini.readString(names[i], key, "\n"),
                 "type " + fuzz::Shown(names[i]) + " holds another " + fuzz::Shown(key) + " than the file");
  }

  TModemConfigModel model;
  const std::string opened = model.Open({"COM1", "COM3"}, path);
  FUZZ_CHECK(opened.empty() || opened == kBrokenModemsFile, "unexpected text opening the dialog: " + opened);
  FUZZ_CHECK(model.TypeNames() == names, "the type list is not the file's sections");
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string slave = types[i].Value("speed_slave");
    checkSpeedSlaveSyntax(slave);
    const auto elements = SplitSpeedSlave(slave);
    const std::string said = model.SelectType(static_cast<int>(i));
    FUZZ_CHECK(said.empty() == (elements.size() == kMeterSideSpeedCount),
               "type " + fuzz::Shown(types[i].name) + " with speed_slave " + fuzz::Shown(slave) + " says " +
                   fuzz::Shown(said));
    if (!said.empty()) continue;
    FUZZ_CHECK(model.Speeds() == OfferedSpeeds(elements), "the speed list is not the offered speeds");
    FUZZ_CHECK(model.SpeedIndex() == (model.Speeds().size() > 3 ? 3 : -1), "the preselected speed is wrong");
    checkPlans(model, types[i], elements);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: checkModemsCfg(file); checkSpeedSlaveSyntax(file); break;
    case 1: checkModFile(kModGsm, file); break;
    case 2: checkModFile(kModEthernet, file); break;
    default: checkModFile(kModWifi, file); break;
  }
  return 0;
}
