/*
 * Turns meter-sim's command line, and any INI profiles it names, into one TSimOptions, then uses
 * it to fill a virtual line with meters. parseCommandLine works in three passes: every --profile
 * is loaded first, then all --slot1/--slot2 pairs are gathered and applied to the two module
 * slots, then the remaining arguments are applied in order, so a command-line value overrides the
 * profile's. Each per-topic apply function reports whether it knew the option, and applyOption
 * tries them in turn before the meter and line options. Bad values throw std::invalid_argument
 * with the option's name in the message.
 */
#include "SimOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "IniFile.h"
#include "ModuleBlocks.h"
#include "ProfileSection.h"

namespace sim {

namespace {

// A text that parseIniInteger rejects and a value outside [min, max] give the same message, e.g.
// toInteger("--meters", "0", 1, 250) throws "--meters: expected a number from 1 to 250, got "0"".
// Callers narrow the result with static_cast, so their min and max are what keep it inside the
// target type.
long long toInteger(const std::string& option, const std::string& text, long long min, long long max) {
  long long value = 0;
  if (!parseIniInteger(text, value) || value < min || value > max)
    throw std::invalid_argument(option + ": expected a number from " + std::to_string(min) + " to " +
                                std::to_string(max) + ", got \"" + text + "\"");
  return value;
}

// An unknown name throws with the list from faultNames() appended in parentheses, so the message
// shows the accepted names.
TFault toFault(const std::string& option, const std::string& name) {
  const auto fault = faultFromName(name);
  if (!fault) throw std::invalid_argument(option + ": unknown fault \"" + name + "\" (" + faultNames() + ")");
  return *fault;
}

// Only the length is checked here, not the characters; serialPlus adds its own digit test when
// several meters count up from one serial.
std::string checkedSerial(const std::string& serial) {
  if (serial.size() != 10) throw std::invalid_argument("serial number must have 10 characters: " + serial);
  return serial;
}

// Each key falls back to the current value, so a section without fault keys keeps what an earlier
// profile or the defaults set; the fault kind goes out through faultName and back through toFault
// for that.
void readFault(const TProfileSection& keys, TFaultConfig& fault) {
  fault.kind = toFault(keys.where() + " fault", keys.text("fault", faultName(fault.kind)));
  fault.count = static_cast<int>(keys.integer("fault_count", fault.count, 0, 1'000'000));
  fault.delayMs = static_cast<int>(keys.integer("delay_ms", fault.delayMs, 0, 600'000));
}

// Reads every [meter] key onto m with the current value as fallback. The serial passes through
// checkedSerial even when the key is absent, so the fallback serial must also have 10 characters.
void readMeter(const TProfileSection& keys, TMeterConfig& m) {
  m.address = static_cast<std::uint8_t>(keys.integer("address", m.address, 0, 255));
  m.serial = checkedSerial(keys.text("serial", m.serial));
  m.typeCode = static_cast<std::uint16_t>(keys.integer("type", m.typeCode, 0, 0xFFFF));
  m.typeCodeReadable = keys.flag("type_readable", m.typeCodeReadable);
  m.typeText = keys.text("type_text", m.typeText);
  m.version = keys.text("version", m.version);
  m.checksum1 = keys.text("checksum1", m.checksum1);
  m.checksum2 = keys.text("checksum2", m.checksum2);
  m.userNumber = keys.text("user_number", m.userNumber);
  m.baud = static_cast<std::uint16_t>(keys.integer("baud", m.baud, 0, 0xFFFF));
  m.access.password = keys.text("password", m.access.password);
  m.access.password2 = keys.text("password2", m.access.password2);
  m.access.freeTimeCorrection = keys.flag("free_time_correction", m.access.freeTimeCorrection);
  m.access.accessTimeoutMs = keys.integer("access_timeout_ms", m.access.accessTimeoutMs, 0, 86'400'000);
  m.functionBit7 = keys.flag("function_bit7", m.functionBit7);
  readFault(keys, m.fault);
}

// A synchronisation result is one byte: 0 to 255.
std::uint8_t toSyncResult(const std::string& option, const std::string& text) {
  return static_cast<std::uint8_t>(toInteger(option, text, 0, 255));
}

// Reads the GSM keys of a slot section. test_result and sync_result are parsed only when present
// and non-empty, so an empty value keeps the earlier result instead of failing to parse.
void readGsm(const TProfileSection& keys, TGsmConfig& g) {
  g.model = keys.text("model", g.model);
  g.signal = keys.text("signal", g.signal);
  g.imei = keys.text("imei", g.imei);
  g.imsi = keys.text("imsi", g.imsi);
  g.ccid = keys.text("ccid", g.ccid);
  g.authMethod = keys.flag("auth_method", g.authMethod);
  g.passwordsReadable = keys.flag("passwords_readable", g.passwordsReadable);
  const std::string where = keys.where() + " ";
  const std::string test = keys.text("test_result", "");
  if (!test.empty()) g.testResult = parseGsmResult(where + "test_result", test);
  const std::string sync = keys.text("sync_result", "");
  if (!sync.empty()) g.syncResult = toSyncResult(where + "sync_result", sync);
  g.stepMs = static_cast<int>(keys.integer("step_ms", g.stepMs, 1, 60'000));
  g.restartMs = static_cast<int>(keys.integer("restart_ms", g.restartMs, 0, 600'000));
  g.clockStart = keys.integer("clock_start", g.clockStart, 0, 253'402'300'799);
}

// Only Ethernet and Wi-Fi modules use them, but like the GSM keys every slot takes them:
// a profile can keep its settings while the slot's kind is changed on the command line.
void readNet(const TProfileSection& keys, TNetModuleConfig& n) {
  n.liveState = keys.flag("live_state", n.liveState);
  n.linkStepMs = static_cast<int>(keys.integer("link_step_ms", n.linkStepMs, 1, 600'000));
  n.joinMs = static_cast<int>(keys.integer("join_ms", n.joinMs, 0, 600'000));
  n.collision = keys.flag("collision", n.collision);
  // has() separates a missing key, which leaves japPassword alone, from an empty one, which clears
  // it to nullopt.
  if (keys.has("jap_password")) {
    const std::string value = keys.text("jap_password", "");
    n.japPassword = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
}

// Texts of up to 4 characters; a longer one throws with the section's where() and the key in the
// message.
std::string fourCharacters(const TProfileSection& keys, const std::string& key, const std::string& def) {
  const std::string value = keys.text(key, def);
  if (value.size() > 4) throw std::invalid_argument(keys.where() + " " + key + ": 4 characters at most: " + value);
  return value;
}

// Fills a module config from a slot section or from --slot options; every key except installed
// uses the current value as fallback.
void readModule(const TProfileSection& keys, TModuleConfig& module) {
  // installed is only written when the key is given; its default of 0 is never applied to an
  // existing module.
  if (keys.has("installed")) module.installed = static_cast<std::uint8_t>(keys.integer("installed", 0, 0, 255));
  module.typeId = keys.text("type_id", module.typeId);
  if (module.typeId.size() > 8)
    throw std::invalid_argument(keys.where() + " type_id: 8 characters at most: " + module.typeId);
  module.firmware = fourCharacters(keys, "firmware", module.firmware);
  module.reference = fourCharacters(keys, "reference", module.reference);
  module.checksum = fourCharacters(keys, "checksum", module.checksum);
  module.availability = static_cast<std::uint8_t>(keys.integer("availability", module.availability, 0, 255));
  module.baud = static_cast<std::uint16_t>(keys.integer("baud", module.baud, 0, 0xFFFF));
  // A module's serial may stay empty; a non-empty one must have 10 characters like a meter's.
  const std::string serial = keys.text("serial", module.serial);
  module.serial = serial.empty() ? serial : checkedSerial(serial);
  // An empty password is no password the program could send: the meter's holds then.
  for (auto [key, password] : {std::pair{"password", &module.password}, std::pair{"password2", &module.password2}}) {
    // An absent key leaves the password as it is; only a present empty value resets it to nullopt.
    if (!keys.has(key)) continue;
    const std::string value = keys.text(key, "");
    *password = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
  module.refuseChannel = keys.flag("refuse_channel", module.refuseChannel);
  readGsm(keys, module.gsm);
  readNet(keys, module.net);
}

// code=0 with nothing installed empties the slot; anything else said about an empty slot
// would act on nothing, which is more likely a mistake than a wish.
void applySlot(const TProfileSection& keys, std::optional<TModuleConfig>& slot) {
  // A section with no keys at all leaves the slot untouched, so a profile without [slot2] or a
  // command line without --slot2 changes nothing.
  if (keys.empty()) return;
  TModuleConfig module = slot.value_or(TModuleConfig{});
  // For an empty slot the fallback code is 0, not the default config's code; for a filled slot it
  // is the slot's current code.
  module.code = static_cast<std::uint8_t>(keys.integer("code", slot ? module.code : 0, 0, 255));
  readModule(keys, module);
  // Runs after readModule so that every key readModule knows has been asked for before the section
  // is checked.
  keys.checkAllRead();
  // A module that fitted() reports, or a code other than kModuleNone, keeps the slot; only when
  // both are kModuleNone does the slot get emptied below.
  if (module.fitted() != kModuleNone || module.code != kModuleNone) {
    slot = module;
    return;
  }
  // The slot is going empty: code and installed are the only keys allowed, so code=0 alone empties
  // it while code=0 with firmware=0110 throws.
  for (const std::string& key : keys.keys())
    if (key != "code" && key != "installed")
      throw std::invalid_argument(keys.where() + ": the slot is empty (code=0), so " + key + " has nothing to act on");
  slot.reset();
}

// Baud 0 is accepted here as on --baud-timing; bits per character must be at least 1.
void readLine(const TProfileSection& keys, TLineConfig& line) {
  line.baud = static_cast<int>(keys.integer("baud", line.baud, 0, 4'000'000));
  line.bitsPerChar = static_cast<int>(keys.integer("bits", line.bitsPerChar, 1, 64));
  line.echo = keys.flag("echo", line.echo);
  line.idleGapMs = static_cast<int>(keys.integer("idle_gap_ms", line.idleGapMs, 0, 60'000));
  readFault(keys, line.fault);
}

// The [sim] section covers the same settings as --meters, --com, --home, --dump-on-exit and
// --load-blocks, which later overwrite them; here com may be 0, which --com refuses.
void readSim(const TProfileSection& keys, TSimOptions& o) {
  o.meters = static_cast<int>(keys.integer("meters", o.meters, 1, 250));
  o.comNumber = static_cast<int>(keys.integer("com", o.comNumber, 0, 255));
  o.home = keys.text("home", o.home);
  o.dumpOnExit = keys.text("dump_on_exit", o.dumpOnExit);
  o.loadBlocks = keys.text("load_blocks", o.loadBlocks);
}

// Serial of the offset-th meter of a --meters line: the number plus offset, zero-padded back to
// the original width. E.g. "0000000099" with offset 2 gives 99+2=101 and "0000000101";
// "9999999999" with offset 1 gives 11 digits and throws. Offset 0 returns the serial unchecked, so
// a single meter may have letters in it.
std::string serialPlus(const std::string& serial, int offset) {
  if (offset == 0) return serial;
  if (!std::all_of(serial.begin(), serial.end(), [](unsigned char c) { return std::isdigit(c); }))
    throw std::invalid_argument("several meters need a serial number of digits: " + serial);
  std::string next = std::to_string(std::stoull(serial) + static_cast<unsigned>(offset));
  if (next.size() > serial.size()) throw std::invalid_argument("serial numbers run past 10 digits");
  return std::string(serial.size() - next.size(), '0') + next;
}

// Port 0 is accepted; the usage text gives it as any free port.
int toPort(const std::string& option, const std::string& text) {
  return static_cast<int>(toInteger(option, text, 0, 65535));
}

// Millisecond options share one range, 0 to 3,600,000 (one hour).
int toMs(const std::string& option, const std::string& text) {
  return static_cast<int>(toInteger(option, text, 0, 3'600'000));
}

// DIGITS=RESULT
void addModemNumber(const std::string& value, TModemConfig& modem) {
  const std::size_t eq = value.find('=');
  const std::string digits = dialledDigits(value.substr(0, eq));
  const auto result = eq == std::string::npos ? std::nullopt : dialResultFromName(value.substr(eq + 1));
  if (digits.empty() || !result)
    throw std::invalid_argument("--modem-number: expected DIGITS=RESULT with RESULT one of meter, busy, "
                                "no-carrier, no-dial-tone, error, silent; got \"" + value + "\"");
  modem.numbers[digits] = *result;
}

// Each apply function returns false for a name it does not know, letting applyOption try the next
// one. --tcp, --bench-server and --bench-control both switch their peer on and set its first
// value; the other options here only adjust settings.
bool applyNetworkOption(const std::string& name, const std::string& value, TSimOptions& o) {
  if (name == "--tcp") {
    o.tcp = true;
    o.tcpConfig.port = toPort(name, value);
  } else if (name == "--accept-delay") o.tcpConfig.acceptDelayMs = toMs(name, value);
  else if (name == "--split") o.tcpConfig.splitBytes = static_cast<int>(toInteger(name, value, 0, 512));
  else if (name == "--split-pause") o.tcpConfig.splitPauseMs = toMs(name, value);
  else if (name == "--reset-after") o.tcpConfig.resetAfterBytes = static_cast<int>(toInteger(name, value, 0, 1'000'000));
  else if (name == "--bench-server") {
    o.bench = true;
    o.benchConfig.serverPort = toPort(name, value);
  } else if (name == "--bench-bind-port") o.benchConfig.bindPort = toPort(name, value);
  else if (name == "--bench-bind-port2") o.benchConfig.bindPort2 = toPort(name, value);
  else if (name == "--bench-places") o.benchConfig.places = parsePlaceList(value);
  else if (name == "--bench-control") {
    o.benchControl = true;
    o.controlConfig.title = value;
  } else if (name == "--bench-answer") o.controlConfig.answer = parseBenchAnswer(value, o.controlConfig.fixed);
  else return false;
  return true;
}

// Modem options write into o.modemConfig; --modem-error and --modem-silent collect into sets, so
// they can repeat and a command named twice is stored once.
bool applyModemOption(const std::string& name, const std::string& value, TModemConfig& m) {
  if (name == "--modem-number") addModemNumber(value, m);
  else if (name == "--modem-connect-delay") m.connectDelayMs = toMs(name, value);
  else if (name == "--modem-rings") m.rings = static_cast<int>(toInteger(name, value, 0, 100));
  else if (name == "--modem-no-carrier-after") m.noCarrierMs = toMs(name, value);
  else if (name == "--modem-guard") m.guardMs = toMs(name, value);
  else if (name == "--modem-drop-after") m.dropAfter = static_cast<int>(toInteger(name, value, 0, 1'000'000));
  else if (name == "--modem-speed") m.speed = static_cast<int>(toInteger(name, value, 0, 115200));
  else if (name == "--modem-sim") {
    const auto state = simStateFromName(value);
    if (!state) throw std::invalid_argument(name + ": expected none, ready, locked, pin or puk, got \"" + value + "\"");
    m.sim = *state;
  } else if (name == "--modem-pin") m.pin = value;
  else if (name == "--modem-pin-attempts") m.pinAttempts = static_cast<int>(toInteger(name, value, 1, 10));
  else if (name == "--modem-ready-after") m.readyAfterMs = toMs(name, value);
  else if (name == "--modem-split-pause") m.splitPauseMs = toMs(name, value);
  else if (name == "--modem-error" || name == "--modem-silent") {
    // Command names as the modem parses them: upper case.
    std::string command = value;
    // E.g. "+clck" becomes "+CLCK".
    std::transform(command.begin(), command.end(), command.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    (name == "--modem-error" ? m.errorOn : m.silentOn).insert(command);
  }
  else return false;
  return true;
}

// Options that act on slot 1 need a module there already. Profiles and --slot1 pairs are applied
// before the main argument loop, so --slot1 code=... anywhere on the line fills the slot in time.
TModuleConfig& slot1(const std::string& option, TSimOptions& o) {
  if (!o.meter.slots[0]) throw std::invalid_argument(option + ": slot 1 is empty");
  return *o.meter.slots[0];
}

// Options without a value; false when name is none of them.
bool applyFlag(const std::string& name, TSimOptions& o) {
  // A name that matches here consumes no value, so the caller moves on to the next argument.
  if (name == "--help" || name == "-h") o.help = true;
  else if (name == "--echo") o.line.echo = true;
  else if (name == "--pty") o.pty = true;
  else if (name == "--modem") o.modem = true;
  else if (name == "--tcp-silent") o.tcpConfig.silent = true;
  else if (name == "--bench-zero-server") {
    o.bench = true;
    o.benchConfig.zeroServer = true;
  } else if (name == "--bench-silent") o.controlConfig.answer = TBenchControlConfig::TAnswer::Silent;
  else if (name == "--gsm-passwords-readable") slot1(name, o).gsm.passwordsReadable = true;
  else return false;
  return true;
}

// Slot-1 module options with a value; each goes through slot1 and so throws on an empty slot 1.
bool applyModuleOption(const std::string& name, const std::string& value, TSimOptions& o) {
  if (name == "--module-firmware") slot1(name, o).firmware = value;
  else if (name == "--availability") slot1(name, o).availability = static_cast<std::uint8_t>(toInteger(name, value, 0, 255));
  else if (name == "--gsm-test-result") slot1(name, o).gsm.testResult = parseGsmResult(name, value);
  else if (name == "--gsm-sync-result") slot1(name, o).gsm.syncResult = toSyncResult(name, value);
  else if (name == "--gsm-model") slot1(name, o).gsm.model = value;
  else if (name == "--gsm-signal") slot1(name, o).gsm.signal = value;
  else return false;
  return true;
}

// --slot1 KEY=VALUE and --slot2 KEY=VALUE, gathered per slot so that their order does not
// matter (the code may come after the firmware).
std::array<TProfileSection, 2> slotOptions(const std::vector<std::string>& args) {
  std::array<TProfileSection, 2> slots{TProfileSection("--slot1"), TProfileSection("--slot2")};
  // i + 1 < size: a --slot1 that is the last argument is skipped here and reported by
  // parseCommandLine's main loop as needing a value.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--slot1" && args[i] != "--slot2") continue;
    const std::string& pair = args[++i];
    const std::size_t eq = pair.find('=');
    // eq == 0 rejects an empty key such as "=4".
    if (eq == std::string::npos || eq == 0)
      throw std::invalid_argument(args[i - 1] + ": expected KEY=VALUE, got \"" + pair + "\"");
    std::string key = pair.substr(0, eq);
    // Keys are lower-cased before the password test, so PASSWORD=... is refused as well;
    // jap_password is caught by the suffix test.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Every local user can read a process's arguments: passwords go in the profile.
    if (key.starts_with("password") || key.ends_with("_password"))
      throw std::invalid_argument(args[i - 1] + ": a password is not given in the arguments; put " + key +
                                  "= in the profile's [slot] section");
    slots[args[i - 1] == "--slot1" ? 0 : 1].set(key, pair.substr(eq + 1));
  }
  return slots;
}

// Checks that need the whole command line: --serials already sets the meter count, and --tcp
// cannot share the meter line with the pty. --com counts only when above 0, matching servesPty.
void checkCombination(const TSimOptions& o) {
  if (!o.meterList.empty() && o.meters > 1)
    throw std::invalid_argument("--serials names every meter of the line; it cannot go with --meters");
  if (o.tcp && (o.pty || o.modem || o.comNumber > 0))
    throw std::invalid_argument("--tcp serves the meter line; it cannot also be on the pty (--pty, --modem, --com)");
}

// "A" or "A@B": the number before the @ and, when given, the one after it.
std::pair<std::string, std::optional<std::string>> splitAt(const std::string& value) {
  // E.g. "200@5" gives {"200", "5"}, "200" gives {"200", nullopt} and "200@" gives {"200", ""}.
  const std::size_t at = value.find('@');
  if (at == std::string::npos) return {value, std::nullopt};
  return {value.substr(0, at), value.substr(at + 1)};
}

// The ways an answer is spread in time on the wire.
bool applyTimingOption(const std::string& name, const std::string& value, TSimOptions& o) {
  TAnswerTiming& t = o.line.timing;
  const auto [first, second] = splitAt(value);
  // --pause-inside 200@5 sets a 200 ms pause after byte 5; without @N pauseAfter is 0, which marks
  // that no position was given.
  if (name == "--pause-inside") {
    t.pauseMs = static_cast<int>(toInteger(name + " MS", first, 1, 600'000));
    t.pauseAfter = second ? static_cast<std::size_t>(toInteger(name + " @N", *second, 1, 253)) : 0;
  } else if (name == "--trailing-garbage") {
    // --trailing-garbage 3@50 sends 3 bytes 50 ms after the answer; without @MS the gap is 0.
    t.garbageBytes = static_cast<int>(toInteger(name + " N", first, 1, 250));
    t.garbageGapMs = second ? static_cast<int>(toInteger(name + " @MS", *second, 0, 600'000)) : 0;
  } else if (name == "--pause-at-crc-prefix") {
    // These take a plain number, so the whole value is checked, not just the part before @.
    t.crcPrefixPauseMs = static_cast<int>(toInteger(name, value, 1, 600'000));
  } else if (name == "--crc-prefix-param") {
    o.meter.crcPrefixParam = static_cast<std::uint8_t>(toInteger(name, value, 0, 255));
  } else {
    return false;
  }
  return true;
}

// Options that take a value; the flags are handled apart.
void applyOption(const std::string& name, const std::string& value, TSimOptions& o) {
  // Topic handlers are tried first, in this order; a name none of them knows falls through to the
  // meter and line options below, and anything still unmatched is an unknown option.
  if (applyNetworkOption(name, value, o) || applyModemOption(name, value, o.modemConfig) ||
      applyModuleOption(name, value, o) || applyTimingOption(name, value, o))
    return;
  if (name == "--address") o.meter.address = static_cast<std::uint8_t>(toInteger(name, value, 0, 255));
  else if (name == "--serial") o.meter.serial = checkedSerial(value);
  else if (name == "--version") o.meter.version = value;
  else if (name == "--type") o.meter.typeCode = static_cast<std::uint16_t>(toInteger(name, value, 0, 0xFFFF));
  else if (name == "--baud-timing") o.line.baud = static_cast<int>(toInteger(name, value, 0, 4'000'000));
  else if (name == "--fault") o.meter.fault.kind = toFault(name, value);
  else if (name == "--fault-count") o.meter.fault.count = static_cast<int>(toInteger(name, value, 0, 1'000'000));
  else if (name == "--delay") o.meter.fault.delayMs = static_cast<int>(toInteger(name, value, 0, 600'000));
  else if (name == "--line-fault") o.line.fault.kind = toFault(name, value);
  else if (name == "--meters") o.meters = static_cast<int>(toInteger(name, value, 1, 250));
  else if (name == "--serials") {
    // parseMeterList does the parsing; the 250-meter cap matches the range of --meters.
    o.meterList = parseMeterList(name, value);
    if (o.meterList.size() > 250) throw std::invalid_argument(name + ": at most 250 meters on a line");
  }
  else if (name == "--com") o.comNumber = static_cast<int>(toInteger(name, value, 1, 255));
  else if (name == "--home") o.home = value;
  else if (name == "--dump-on-exit") o.dumpOnExit = value;
  else if (name == "--load-blocks") o.loadBlocks = value;
  else if (name == "--profile" || name == "--slot1" || name == "--slot2") {}  // read before everything else
  else throw std::invalid_argument("unknown option " + name);
}

}  // namespace

// Parses success or error:<code>:<detail>. Tracing "error:168:3": the prefix is 6 characters, the
// second colon is searched from index 6 and found at 9, code is text[6..9) = "168" and detail is
// "3". "error:168" without the second colon throws; success returns a default-constructed
// TGsmResult.
TGsmResult parseGsmResult(const std::string& option, const std::string& text) {
  if (text == "success") return {};
  const std::string prefix = "error:";
  const std::size_t colon = text.find(':', prefix.size());
  // rfind(prefix, 0) is a starts-with test.
  if (text.rfind(prefix, 0) != 0 || colon == std::string::npos)
    throw std::invalid_argument(option + ": expected success or error:<code>:<detail>, got \"" + text + "\"");
  TGsmResult result;
  // Codes below 129 are refused; the detail must fit an int16_t.
  result.code = static_cast<std::uint8_t>(toInteger(option, text.substr(prefix.size(), colon - prefix.size()), 129, 255));
  result.detail = static_cast<std::int16_t>(toInteger(option, text.substr(colon + 1), -32768, 32767));
  return result;
}

// Reads one INI profile into options, section by section; a missing file is reported here with its
// path, before TIniFile opens it.
void loadProfile(const std::string& path, TSimOptions& options) {
  if (!std::filesystem::exists(path)) throw std::invalid_argument("profile not found: " + path);
  const TIniFile ini(path);
  // section() reads a section, hands it to a reader lambda, then calls checkAllRead; the slot
  // sections go through applySlot instead, which calls checkAllRead itself.
  const auto section = [&ini](const std::string& name, auto read) {
    const TProfileSection keys = readProfileSection(ini, name);
    read(keys);
    keys.checkAllRead();
  };
  section("meter", [&](const TProfileSection& keys) { readMeter(keys, options.meter); });
  applySlot(readProfileSection(ini, "slot1"), options.meter.slots[0]);
  applySlot(readProfileSection(ini, "slot2"), options.meter.slots[1]);
  section("line", [&](const TProfileSection& keys) { readLine(keys, options.line); });
  section("sim", [&](const TProfileSection& keys) { readSim(keys, options); });
}

// Three passes: all --profile files in argument order, so a later profile overrides an earlier
// one; then the gathered --slot pairs, over the profiles' slots; then every other argument in
// order, where a later option overrides an earlier one.
TSimOptions parseCommandLine(const std::vector<std::string>& args) {
  TSimOptions options;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--profile") loadProfile(args[i + 1], options);
  const auto slots = slotOptions(args);
  applySlot(slots[0], options.meter.slots[0]);
  applySlot(slots[1], options.meter.slots[1]);
  // --profile, --slot1 and --slot2 come through here again and consume their value in applyOption,
  // which ignores them.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (applyFlag(name, options)) continue;
    // A non-flag name consumes the next argument as its value, even one that starts with --. A
    // last argument that is no flag is either an option missing its value or a stray word.
    if (i + 1 < args.size()) applyOption(name, args[++i], options);
    else throw std::invalid_argument(name.rfind("--", 0) == 0 ? name + " needs a value" : "unexpected " + name);
  }
  // Runs once everything is applied, so the order of --tcp and --pty on the line does not matter.
  checkCombination(options);
  return options;
}

// The pty is served when asked for by --pty, --modem or --com, and also when no other peer (TCP
// converter, bench server, bench control) was chosen, so a bare command line serves a pty.
bool servesPty(const TSimOptions& o) {
  return o.pty || o.modem || o.comNumber > 0 || !(o.tcp || o.bench || o.benchControl);
}

// With --serials each listed meter is a copy of options.meter with address base+i, the listed
// serial and, when given, the listed fault kind; otherwise options.meters copies get consecutive
// addresses and serials from serialPlus, e.g. address 1 and serial 0000000099 with --meters 3 give
// addresses 1, 2, 3 and serials 0000000099, 0000000100, 0000000101.
void populateLine(TVirtualLine& line, const TSimOptions& options) {
  if (!options.meterList.empty()) {
    for (std::size_t i = 0; i < options.meterList.size(); ++i) {
      TMeterConfig meter = options.meter;
      meter.address = static_cast<std::uint8_t>(options.meter.address + i);
      meter.serial = options.meterList[i].serial;
      if (options.meterList[i].fault) meter.fault.kind = *options.meterList[i].fault;
      line.addMeter(std::move(meter));
    }
    return;
  }
  for (int i = 0; i < options.meters; ++i) {
    TMeterConfig meter = options.meter;
    meter.address = static_cast<std::uint8_t>(options.meter.address + i);
    meter.serial = serialPlus(options.meter.serial, i);
    line.addMeter(std::move(meter));
  }
}

// Built on each call because the fault list comes from faultNames().
std::string usageText() {
  return "usage: meter-sim [options]\n"
         "  --profile FILE     INI profile ([meter], [slot1], [slot2], [line], [sim])\n"
         "  --address N        network address of the (first) meter, default 1\n"
         "  --serial SSSSSSSSSS 10-character serial number, default 1020304050\n"
         "  --version V.VV     firmware version text (6.00..6.49 = two-slot meter)\n"
         "  --type CODE        device type code, e.g. 0x0103\n"
         "  --meters N         N meters on the line, consecutive addresses and serials\n"
         "  --serials LIST     the line's meters one by one: SERIAL[=FAULT],... (8-10 letters\n"
         "                     and digits, padded with 0 to 10), e.g. 10203040,5A000017=busy\n"
         "  --echo             the line echoes every byte back (M-Bus, current loop)\n"
         "  --baud-timing BAUD characters take their wire time at BAUD\n"
         "  --fault NAME       meter fault: " + faultNames() + "\n"
         "  --fault-count N    count for truncate, silent-after, silent-first\n"
         "  --delay MS         the meter waits MS before answering: the start of every answer\n"
         "                     is delayed, the rest keeps its wire time\n"
         "  --pause-inside MS[@N]  a pause of MS inside every answer, after its N-th byte\n"
         "                     (default: half the answer, at least 1)\n"
         "  --trailing-garbage N[@MS]  N bytes that make no frame behind every answer, right\n"
         "                     after it or MS after its last byte\n"
         "  --pause-at-crc-prefix MS  a pause of MS right after a beginning of an answer that\n"
         "                     checks as an answer of its own (at least the shortest answer)\n"
         "  --crc-prefix-param P  reads of parameter P answer with such a beginning: their\n"
         "                     first two data bytes are the CRC of the bytes before them\n"
         "  --line-fault NAME  fault of the line itself\n"
         "  --pty              serve on a pseudo-terminal (the default)\n"
         "  --com N --home DIR link DIR/ports/COM<N> to the pty\n"
         "  --modem            an AT modem on the pty in front of the line\n"
         "  --modem-number DIGITS=RESULT  what a dialled number reaches: meter, busy,\n"
         "                     no-carrier, no-dial-tone, error, silent (repeatable;\n"
         "                     unlisted numbers: no-carrier; none given: all reach the meter)\n"
         "  --modem-connect-delay MS  dial to CONNECT, default 500\n"
         "  --modem-rings N    RINGING lines, one a second, before CONNECT\n"
         "  --modem-no-carrier-after MS  an unanswered dial ends this soon (default S7)\n"
         "  --modem-guard MS   escape guard time, default 1000\n"
         "  --modem-drop-after N  the far side hangs up after N answers\n"
         "  --modem-speed BAUD the modem's fixed serial speed (+IPR); 0 (default) follows\n"
         "                     the computer; bytes at another speed are noise to it\n"
         "  --modem-sim STATE  the SIM card: ready (default), locked (ready, PIN lock on),\n"
         "                     pin (asks for its PIN), puk, none\n"
         "  --modem-pin DIGITS the virtual SIM's PIN, default 0000 (test data, no secret)\n"
         "  --modem-pin-attempts N  wrong PINs before the card wants its PUK, default 3\n"
         "  --modem-ready-after MS  \"+CPIN: READY\", then \"Call Ready\", after a PIN (1000)\n"
         "  --modem-split-pause MS  every final result code comes MS after the rest\n"
         "  --modem-error CMD  CMD (&F, +CLCK, S0, ...) is answered ERROR (repeatable)\n"
         "  --modem-silent CMD CMD gets no reply at all; * for every command (repeatable)\n"
         "  --tcp PORT         a TCP converter on 127.0.0.1:PORT (0: any free port)\n"
         "  --accept-delay MS  a client's connect completes no earlier than this\n"
         "  --tcp-silent       the converter never answers\n"
         "  --split N --split-pause MS  answers go out in pieces of N bytes\n"
         "  --reset-after N    the converter resets the connection after N answer bytes\n"
         "  --bench-server PORT  a CLOU bench server on 127.0.0.1:PORT (0: any free port)\n"
         "  --bench-zero-server  the bench for a server port of 0: listens at B+2p-2\n"
         "  --bench-bind-port B  the program's bind port, places 1-32 (default 20000)\n"
         "  --bench-bind-port2 B the program's bind port, places 33-64 (default 30000)\n"
         "  --bench-places LIST  e.g. 1-8,33 (default 1-8)\n"
         "  --bench-control TITLE  the bench control program's place selection\n"
         "  --bench-answer V   place (default) or a number such as 0, -1, -2\n"
         "  --bench-silent     the bench control never answers\n"
         "  --module-firmware V  firmware text of the module in slot 1 (its parameter 20)\n"
         "  --availability N   descriptor byte 9 of slot 1: bit 0 SMS, 1 GPRS, 2 routing\n"
         "  --gsm-test-result R  success (default) or error:<code>:<detail>, e.g. error:168:3\n"
         "  --gsm-sync-result C  result code of a time synchronisation (default 101)\n"
         "  --gsm-model TEXT   modem model and revision (69/250)\n"
         "  --gsm-signal TEXT  signal report (69/251), e.g. 21/7\n"
         "  --gsm-passwords-readable  69/130 and 69/135 read back as typed (default: zeros)\n"
         "  --slot1 KEY=VALUE  any key of the profile's [slot1] section but the passwords,\n"
         "                     e.g. code=4, installed=3, firmware=0110, refuse_channel=1,\n"
         "                     collision=1, restart_ms=1500 (repeatable)\n"
         "  --slot2 KEY=VALUE  the same for slot 2\n"
         "  --load-blocks FILE stored parameters to start with, in the --dump-on-exit format\n"
         "  --dump-on-exit FILE  on SIGTERM/SIGINT, write every stored parameter of the\n"
         "                     meters and their modules to FILE, one hex line each\n"
         "  --help             this text\n"
         "Standard output starts with one line per peer: the pty's path, \"tcp 127.0.0.1:<port>\",\n"
         "\"bench 127.0.0.1:<port>\", \"control <socket path>\"; the peers' logs follow.\n";
}

}  // namespace sim
