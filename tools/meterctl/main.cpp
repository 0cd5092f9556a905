// meterctl: the meter link from the command line, on the same TDevice as the program.
// Its interface is fixed; scripts and other tools depend on it.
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
#include "IniFile.h"
#include "PasswordArg.h"
#include "ProgramFolder.h"
#include "TraceLine.h"

namespace {

constexpr const char* kUsage =
    "usage: meterctl [-c DESCRIPTION] [--phase 0..3] [--password-file FILE | --password TEXT] [--trace]\n"
    "                COMMAND [ARGS]\n"
    "  read PARAM [SUB]          data bytes after the status as hex\n"
    "  write PARAM SUB HEX...    Authorize(5), WriteParam, CloseAccess\n"
    "  type                      meter kind (GetDeviceType)\n"
    "  version                   firmware number (ReadSoftwareVersion)\n"
    "Numbers are decimal, or hex with 0x.\n"
    "--password-file FILE takes the password from the first line of FILE (\"-\": standard\n"
    "input); it is the safe form. --password TEXT can be seen by other users of the machine\n"
    "until meterctl has started and wiped it. --trace shows password bytes as **.\n";

struct UsageError {
  std::string text;
  bool help = false;
};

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
};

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
  if (o.password && o.passwordFile) throw UsageError{"--password and --password-file exclude each other"};
  if (i >= argc) throw UsageError{"no command"};
  o.command = argv[i++];
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  const auto arity = [&](std::size_t min, std::size_t max) {
    if (o.args.size() < min || o.args.size() > max) throw UsageError{"wrong arguments for " + o.command};
  };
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
  const TIniFile settings(settingsFilePath());
  return SelectedConnection(LoadConnectionList(), settings.readInteger("common", "cur_connection", 0));
}

std::string hexLine(const std::uint8_t* bytes, int length) { return HexWithMask(bytes, length, length, length); }

void installTrace(TDevice& device) {
  const std::int64_t start = monotonicMs();
  const TConnection* connection = device.Connection.get();
  device.Connection->SetObserver(
      [start, connection, trace = TTraceFormatter()](FrameDirection d, const std::uint8_t* b, int n, std::int64_t at) mutable {
        std::cerr << trace.Line(d, b, n, at - start, connection->BodyOffset()) << std::endl;
      });
}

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

std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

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
  ConsoleUi console(options.password);
  setUi(&console);
  int status = 0;
  {
    TDevice device;
    device.Phase = options.phase;
    if (options.trace) installTrace(device);
    TWait wait;  // gives Ctrl+C a cancel button to press
    try {
      device.Connect(options.description ? *options.description : selectedDescription());
      runCommand(device, options);
    } catch (const std::exception& e) {
      std::cerr << oneLine(e.what()) << std::endl;
      status = 1;
    }
    device.Disconnect();
  }
  setUi(nullptr);
  return status;
}
