// meterctl: the meter link from the command line, on the same TDevice as the program.
// Its interface is fixed; scripts and other tools depend on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "ConnectionStore.h"
#include "ConsoleUi.h"
#include "Device.h"
#include "Description.h"
#include "IniFile.h"
#include "MeterSearch.h"
#include "PasswordArg.h"
#include "ProgramFolder.h"
#include "TraceLine.h"

namespace {

// Printed to standard error after each usage error, and alone to standard output for -h or --help.
constexpr const char* kUsage =
    "usage: meterctl [-c DESCRIPTION] [--phase 0..3] [--password-file FILE | --password TEXT] [--trace]\n"
    "                COMMAND [ARGS]\n"
    "  read PARAM [SUB]          data bytes after the status as hex\n"
    "  write PARAM SUB HEX...    Authorize(5), WriteParam, CloseAccess\n"
    "  type                      meter kind (GetDeviceType)\n"
    "  version                   firmware number (ReadSoftwareVersion)\n"
    "  search [--low TEXT] [--high TEXT] [--count N] [--timeout MS]\n"
    "                            every meter on the line by its serial number, one a line\n"
    "                            (DESCRIPTION with serial-number addressing; defaults from\n"
    "                            section \"config\" of zpr417.cfg)\n"
    "Numbers are decimal, or hex with 0x.\n"
    "--password-file FILE takes the password from the first line of FILE (\"-\": standard\n"
    "input); it is the safe form. --password TEXT can be seen by other users of the machine\n"
    "until meterctl has started and wiped it. --trace shows password bytes as **.\n";

// help distinguishes a request for the usage text, which main answers with exit 0, from an error,
// which exits 2.
struct UsageError {
  std::string text;
  bool help = false;
};

// param, sub and data are filled from args only for read and write; search keeps its own options
// in low, high, count and timeout.
struct Options {
  std::optional<std::string> description;
  int phase = 0;
  std::optional<std::string> password;
  std::optional<std::string> passwordFile;
  bool trace = false;
  std::string command;
  std::vector<std::string> args;
  std::uint8_t param = 0, sub = 0;
  std::vector<std::uint8_t> data;
  // search: what the command line gave; the rest comes from the settings file.
  std::optional<std::string> low, high;
  std::optional<int> count, timeout;
};

// Decimal or "0x" hex, the whole text used, value 0 to max. "0x1F" parses "1F" in base 16 with 2
// digits used, plus 2 for the prefix, making 4 of 4, so it gives 31. "12a" uses 2 of 3 and "-5" is
// below 0; both throw. A std::stol failure sets used to 0 and throws the same UsageError.
long parseNumber(const std::string& text, long max) {
  std::size_t used = 0;
  long v = -1;
  try {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    v = std::stol(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
    if (hex) used += 2;
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || v < 0 || v > max) throw UsageError{"not a number from 0 to " + std::to_string(max) + ": " + text};
  return v;
}

// Each argument is an even number of hex digits with an optional "0x", split into bytes in order,
// so "0x0102" and "FF" give 01 02 FF. Each pair goes through parseNumber, so a non-hex digit
// throws.
std::vector<std::uint8_t> parseHexBytes(const std::vector<std::string>& args, std::size_t from) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = from; i < args.size(); ++i) {
    std::string digits = args[i];
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() % 2 != 0) throw UsageError{"not hex bytes: " + args[i]};
    for (std::size_t k = 0; k < digits.size(); k += 2) bytes.push_back(static_cast<std::uint8_t>(parseNumber("0x" + digits.substr(k, 2), 255)));
  }
  return bytes;
}

// Options come as name and value pairs. A last argument without a value fails, with a message that
// depends on whether it looks like an option.
void parseSearchOptions(Options& o) {
  for (std::size_t i = 0; i < o.args.size(); ++i) {
    const std::string& a = o.args[i];
    if (i + 1 >= o.args.size()) throw UsageError{a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected " + a};
    const std::string& v = o.args[++i];
    if (a == "--low") o.low = v;
    else if (a == "--high") o.high = v;
    else if (a == "--count") o.count = static_cast<int>(parseNumber(v, kMaxWantedCount));
    else if (a == "--timeout") o.timeout = static_cast<int>(parseNumber(v, kMaxProbeTimeoutMs));
    else throw UsageError{"unknown option for search: " + a};
  }
}

// Global options are taken until the first word that is not one; that word is the command and the
// rest are its arguments. A lone "-" counts as a command, not an option.
Options parseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError{name + " needs a value"};
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-c") o.description = value(a);
    else if (a == "--phase") o.phase = static_cast<int>(parseNumber(value(a), 3));
    else if (a == "--password") {
      o.password = value(a);
      BlankArgument(argv[i]);  // out of the process list as soon as it is copied
    } else if (a == "--password-file") o.passwordFile = value(a);
    else if (a == "--trace") o.trace = true;
    else if (a == "-h" || a == "--help") throw UsageError{"", true};
    else if (!a.empty() && a[0] == '-' && a.size() > 1) throw UsageError{"unknown option " + a};
    else break;
  }
  // Both password sources together are an error even when each is valid.
  if (o.password && o.passwordFile) throw UsageError{"--password and --password-file exclude each other"};
  // The command must follow the options.
  if (i >= argc) throw UsageError{"no command"};
  o.command = argv[i++];
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  const auto arity = [&](std::size_t min, std::size_t max) {
    if (o.args.size() < min || o.args.size() > max) throw UsageError{"wrong arguments for " + o.command};
  };
  // Search arguments are options, not parameter, sub and data, so they skip the checks below.
  if (o.command == "search") {
    parseSearchOptions(o);
    return o;
  }
  // write needs at least parameter, sub and one hex argument.
  if (o.command == "read") arity(1, 2);
  else if (o.command == "write") arity(3, 1000);
  else if (o.command == "type" || o.command == "version") arity(0, 0);
  else throw UsageError{"unknown command " + o.command};
  // Every argument is checked before the line is touched.
  if (!o.args.empty()) o.param = static_cast<std::uint8_t>(parseNumber(o.args[0], 255));
  if (o.args.size() > 1) o.sub = static_cast<std::uint8_t>(parseNumber(o.args[1], 255));
  if (o.command == "write") o.data = parseHexBytes(o.args, 2);
  return o;
}

// The connection the program has selected: "cur_connection" of the settings file
// picks a line of the working directory's connection list.
std::string selectedDescription() {
  // Without "cur_connection" the first entry, number 0, is selected.
  const TIniFile settings(settingsFilePath());
  return SelectedConnection(LoadConnectionList(), settings.readInteger("common", "cur_connection", 0));
}

std::string hexLine(const std::uint8_t* bytes, int length) { return HexWithMask(bytes, length, length, length); }

// "> ms HEX | decoded" on standard error for every frame: the program's own formatter,
// passwords masked, the engine's verdict on what came back.
class StderrTrace final : public TFrameListener {
 public:
  // Times are printed in ms since this trace was made. endl flushes, so each frame shows as it
  // passes.
  void OnFrame(const TFrameEvent& e) override {
    std::cerr << trace_.Line(e.direction, e.bytes, e.length, e.ms - start_, e.bodyOffset) << " | "
              << DecodeFrame(e.direction, e.bytes, e.length, e.bodyOffset, e.verdict) << std::endl;
  }

 private:
  std::int64_t start_ = monotonicMs();
  TTraceFormatter trace_;
};

void installTrace(TConnection& link) {
  // Static, so the pointer handed to the connection stays valid until the process ends.
  static StderrTrace trace;  // lives as long as the process, like the connection it watches
  link.AddListener(&trace);
}

// The write follows the order in the usage text: authorize, open the access guard, write, close
// the access.
void runCommand(TDevice& device, const Options& o) {
  if (o.command == "read") {
    device.ReadParam(o.param, o.sub);
    std::cout << hexLine(device.AnswerData, device.DataLength()) << std::endl;
  } else if (o.command == "write") {
    device.Authorize(kAuthDefaultMain | kAuthPromptMain);
    TAccessGuard access(device);
    device.WriteParam(o.param, o.sub, 0, static_cast<int>(o.data.size()), o.data.data());
    access.Close();
  } else if (o.command == "type") {
    std::cout << device.GetDeviceType() << std::endl;
  } else {
    std::cout << device.ReadSoftwareVersion() << std::endl;
  }
}

// The search status line: only for a person watching a terminal, never into a pipe.
class StatusLine {
 public:
  // Decided once: the status line is drawn only when standard error is a terminal.
  StatusLine() : shown_(::isatty(STDERR_FILENO) == 1) {}
  ~StatusLine() { clear(); }
  void show(const TSearchStatus& s) {
    if (!shown_) return;
    // 37 of 200 gives 18, with the fraction dropped; a maximum of 0 gives 0 instead of dividing by
    // zero. "\r\033[K" returns to the line's start and erases it, so each status overwrites the
    // last.
    const unsigned percent = s.maximum ? static_cast<unsigned>(100.0 * s.value / s.maximum) : 0;
    std::fprintf(stderr, "\r\033[K%3u%% %s  %s", percent, s.mask.c_str(), s.text.c_str());
    std::fflush(stderr);
  }
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
  bool shown() const { return shown_; }

 private:
  bool shown_;
};

// Starts from the settings file; each option given on the command line replaces its field.
TSearchSettings searchSettings(const Options& o) {
  TSearchSettings s = LoadSearchSettings(TIniFile(settingsFilePath()));
  if (o.low) s.low = *o.low;
  if (o.high) s.high = *o.high;
  if (o.count) s.wantedCount = *o.count;
  if (o.timeout) s.probeTimeoutMs = *o.timeout;
  return s;
}

// Each error becomes one line on standard error whatever line breaks its text holds.
std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Exit status: 0 the walk ended, 130 Ctrl+C (after the meters found so far), 1 the line
// failed, 2 a range or a connection that cannot be searched.
int runSearch(const Options& o) {
  // The range is checked before the description is parsed or the line opened, exiting 2 when it
  // cannot be searched.
  const std::string description = o.description ? *o.description : selectedDescription();
  const TSearchSettings settings = searchSettings(o);
  if (const TBoundsCheck range = CheckBounds(settings.low, settings.high); !range.bounds) {
    std::cerr << "meterctl: " << range.error << std::endl;
    return 2;
  }
  try {
    // A malformed description throws and exits 1, and a description without a serial number exits
    // 2.
    if (ParseDescription(description).serial.empty()) {
      std::cerr << "meterctl: search needs serial-number addressing, e.g. \"RS485[0,0,????????,0](3)\"; \""
                << description << "\" addresses by network address" << std::endl;
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << oneLine(e.what()) << std::endl;
    return 1;
  }
  TMeterSearch search;
  if (o.trace) installTrace(search.Connection());
  StatusLine status;
  TSearchObserver observer;
  // The status line is cleared first so a serial number never lands on its text.
  observer.found = [&](const std::string& serial) {
    status.clear();
    std::cout << serial << std::endl;  // at once: a pipe sees each meter as it is found
  };
  observer.status = [&](const TSearchStatus& s) { status.show(s); };
  const TSearchOutcome out = search.Run(description, settings, observer);
  status.clear();
  // Complete and CountReached both exit 0, with the count of meters found shown only when the
  // status line was drawn.
  switch (out.end) {
    case SearchEnd::Complete:
    case SearchEnd::CountReached:
      if (status.shown()) std::cerr << out.message << ": " << search.Found().size() << std::endl;
      return 0;
    case SearchEnd::Cancelled:
      std::cerr << out.message << std::endl;
      return 130;
    case SearchEnd::BadRange:
      std::cerr << "meterctl: " << out.message << std::endl;
      return 2;
    // Every other outcome is a line failure and exits 1.
    default:
      std::cerr << oneLine(out.message) << std::endl;
      return 1;
  }
}

}  // namespace

// Usage errors exit 2 before any file or line is touched. A password file is read next, and its
// failure exits 1.
int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& e) {
    if (e.help) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "meterctl: " << e.text << "\n" << kUsage;
    return 2;
  }
  if (options.passwordFile) {
    // Read before the line is touched: a bad file must not cost a modem call.
    try {
      options.password = ReadPasswordFile(*options.passwordFile, std::cin);
    } catch (const std::exception& e) {
      std::cerr << oneLine(e.what()) << std::endl;
      return 1;
    }
  }
  // The console gets the password when one was given, and it is the UI only until setUi(nullptr)
  // before it is destroyed at the end of main.
  ConsoleUi console(options.password);
  setUi(&console);
  int status = 0;
  if (options.command == "search") {
    TWait wait;  // gives Ctrl+C a cancel button to press
    try {
      status = runSearch(options);
    } catch (const std::exception& e) {
      std::cerr << oneLine(e.what()) << std::endl;
      status = 1;
    }
  } else {
    TDevice device;
    // Phase and the trace are set before Connect, so the frames of the connection itself are
    // traced too.
    device.Phase = options.phase;
    if (options.trace) installTrace(*device.Connection);
    TWait wait;  // gives Ctrl+C a cancel button to press
    try {
      device.Connect(options.description ? *options.description : selectedDescription());
      runCommand(device, options);
    } catch (const std::exception& e) {
      std::cerr << oneLine(e.what()) << std::endl;
      status = 1;
    }
    // Reached after success and after a caught exception alike, so the line is always released.
    device.Disconnect();
  }
  setUi(nullptr);
  return status;
}
