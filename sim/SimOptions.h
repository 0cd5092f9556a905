#pragma once
// How meter-sim is told what to be: a profile file (INI) and command-line options that
// override it.
#include <string>
#include <vector>

#include "VirtualLine.h"
#include "VirtualMeter.h"

namespace sim {

struct TSimOptions {
  TMeterConfig meter;
  TLineConfig line;
  int meters = 1;      // meters on the line, with consecutive addresses and serial numbers
  int comNumber = 0;   // 0: no ports/COM<n> link
  std::string home;    // folder that gets ports/COM<n>; empty: $GSM_SERVICE_HOME, else "."
  bool help = false;
};

// Reads [meter], [slot1], [slot2], [line] and [sim]; missing keys keep their values.
void loadProfile(const std::string& path, TSimOptions& options);

// The profile named by --profile first, then every other option over it, whatever the
// order. Throws std::invalid_argument with a message for the user.
TSimOptions parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// The meters of the options on the line: meter i gets address + i and serial + i.
void populateLine(TVirtualLine& line, const TSimOptions& options);

}  // namespace sim
