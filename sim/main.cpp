// meter-sim: virtual meters behind a pseudo-terminal, for tests and for trying the program
// without hardware.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "PtyTransport.h"
#include "SimOptions.h"

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested.store(true); }

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::string homeFolder(const sim::TSimOptions& options) {
  if (!options.home.empty()) return options.home;
  const char* env = std::getenv("GSM_SERVICE_HOME");
  return env && *env ? env : ".";
}

}  // namespace

int main(int argc, char** argv) {
  sim::TSimOptions options;
  try {
    options = sim::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "meter-sim: " << e.what() << "\n" << sim::usageText();
    return 2;
  }
  if (options.help) {
    std::cout << sim::usageText();
    return 0;
  }
  try {
    sim::TVirtualLine line(options.line);
    sim::populateLine(line, options);
    sim::TPtyTransport pty(line);
    pty.open();
    if (options.comNumber > 0) pty.linkAsCom(homeFolder(options), options.comNumber);
    installSignalHandlers();
    std::cout << pty.slavePath() << std::endl;
    std::cerr << "meter-sim: " << line.meterCount() << " meter(s) from address "
              << int(options.meter.address) << ", serial " << options.meter.serial
              << (pty.comLink().empty() ? "" : ", " + pty.comLink()) << "\n";
    pty.run(stopRequested);
  } catch (const std::exception& e) {
    std::cerr << "meter-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
