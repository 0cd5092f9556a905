#pragma once
// How meter-sim is told what to be: a profile file (INI) and command-line options that
// override it.
#include <string>
#include <vector>

#include "AtModem.h"
#include "BenchControl.h"
#include "BenchServer.h"
#include "MeterList.h"
#include "TcpConverter.h"
#include "VirtualLine.h"
#include "VirtualMeter.h"

namespace sim {

struct TSimOptions {
  TMeterConfig meter;
  TLineConfig line;
  int meters = 1;      // meters on the line, with consecutive addresses and serial numbers
  std::vector<TMeterEntry> meterList;  // --serials: the meters one by one (replaces meters)
  int comNumber = 0;   // 0: no ports/COM<n> link
  std::string home;    // folder that gets ports/COM<n>; empty: $GSM_SERVICE_HOME, else "."
  std::string loadBlocks;  // stored parameters to start with (the dump format); empty: none
  std::string dumpOnExit;  // where the stored parameters go when meter-sim ends; empty: nowhere
  bool help = false;
  bool pty = false;    // --pty given; the pty is also served when no other peer is chosen
  // The peers besides the pty meter. The modem sits on the pty in front of the line; the
  // TCP converter serves the same line, so it excludes both. The bench has a line per
  // place and the control responder none, so they go with anything.
  bool modem = false;
  TModemConfig modemConfig;
  bool tcp = false;
  TTcpConfig tcpConfig;
  bool bench = false;
  TBenchConfig benchConfig;
  bool benchControl = false;
  TBenchControlConfig controlConfig;
};

// Whether the meter line is served on a pty (plain, or behind the modem).
bool servesPty(const TSimOptions& options);

// Reads [meter], [slot1], [slot2], [line] and [sim]; missing keys keep their values. A
// value a key cannot take, or a key none of them has, throws std::invalid_argument.
void loadProfile(const std::string& path, TSimOptions& options);

// The profile named by --profile first, then every other option over it, whatever the
// order. Throws std::invalid_argument with a message for the user.
TSimOptions parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// "success" or "error:<code>:<detail>" (code 129..255, detail -32768..32767).
TGsmResult parseGsmResult(const std::string& option, const std::string& text);

// The meters of the options on the line: meter i gets address + i and serial + i.
void populateLine(TVirtualLine& line, const TSimOptions& options);

}  // namespace sim
