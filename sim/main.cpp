// meter-sim: virtual meters behind a pseudo-terminal, a TCP converter, an AT modem or a CLOU
// bench, for tests and for trying the program without hardware.
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "PtyTransport.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "StoreDump.h"

namespace {

// Written only from the signal handler, which an atomic store allows, and handed to every peer's
// run as the shared stop request.
std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested.store(true); }

// Installed after the peers are open, so a signal during opening still has its default effect and
// ends the process at once. SIGPIPE is ignored so that writing to a peer that has gone away fails
// with an error instead of killing the simulator.
void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

// The home option wins. Otherwise GSM_SERVICE_HOME is used when it is set and non-empty, and
// failing that the current folder.
std::string homeFolder(const sim::TSimOptions& options) {
  if (!options.home.empty()) return options.home;
  const char* env = std::getenv("GSM_SERVICE_HOME");
  return env && *env ? env : ".";
}

// The peers chosen on the command line, opened and ready; each runs on its own thread.
struct TPeers {
  std::unique_ptr<sim::TAtModem> modem;
  std::unique_ptr<sim::TPtyTransport> pty;
  std::unique_ptr<sim::TTcpConverter> tcp;
  std::unique_ptr<sim::TBenchServer> bench;
  std::unique_ptr<sim::TBenchControl> control;
  std::vector<std::string> readyLines;

  void open(const sim::TSimOptions& options, sim::TVirtualLine& line, const sim::TLog& log);
  void run();
};

// Peers open in a fixed order, which is also the order of readyLines: pty, TCP converter, bench,
// bench control. Anything thrown while opening reaches main's handler, which exits with status 1.
void TPeers::open(const sim::TSimOptions& options, sim::TVirtualLine& line, const sim::TLog& log) {
  if (sim::servesPty(options)) {
    // With a modem, the pty talks to the modem and the modem talks to the line. Without one, the
    // pty talks to the line directly.
    if (options.modem) modem = std::make_unique<sim::TAtModem>(line, options.modemConfig, log);
    pty = std::make_unique<sim::TPtyTransport>(modem ? static_cast<sim::TSerialPeer&>(*modem) : line);
    pty->open();
    // Set after pty->open, because the modem asks the pty for the host's baud rate on demand
    // through this callback.
    if (modem) modem->setHostBaud([p = pty.get()] { return p->hostBaud(); });
    if (options.comNumber > 0) pty->linkAsCom(homeFolder(options), options.comNumber);
    readyLines.push_back(pty->slavePath());
  }
  if (options.tcp) {
    tcp = std::make_unique<sim::TTcpConverter>(line, options.tcpConfig, log);
    tcp->open();
    readyLines.push_back("tcp 127.0.0.1:" + std::to_string(tcp->port()));
  }
  if (options.bench) {
    bench = std::make_unique<sim::TBenchServer>(options.benchConfig, options.meter, options.line, log);
    bench->open();
    readyLines.push_back("bench 127.0.0.1:" + std::to_string(bench->port()));
  }
  if (options.benchControl) {
    control = std::make_unique<sim::TBenchControl>(options.controlConfig, log);
    control->open();
    readyLines.push_back("control " + control->path());
  }
}

// Only the pty, TCP, bench and control peers get threads here; the modem is reached only as the
// pty's serial peer. Joining every thread means run returns only after each started peer's run has
// returned.
void TPeers::run() {
  std::vector<std::thread> threads;
  auto start = [&threads](auto* peer) {
    if (peer) threads.emplace_back([peer] { peer->run(stopRequested); });
  };
  start(pty.get());
  start(tcp.get());
  start(bench.get());
  start(control.get());
  for (auto& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  sim::TSimOptions options;
  try {
    // argv[0] is skipped. A parse error prints the message and the usage text, then exits with
    // status 2.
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
    const sim::TLog log = sim::stdoutLog();
    sim::TVirtualLine line(options.line);
    sim::populateLine(line, options);
    if (!options.loadBlocks.empty()) sim::loadStores(line, sim::readWholeFile(options.loadBlocks));
    TPeers peers;
    peers.open(options, line, log);
    installSignalHandlers();
    // All ready lines come before any log line: a test reads them first, then the log.
    for (const auto& ready : peers.readyLines) log(ready);
    // The summary goes to standard error rather than through the log, so it cannot land among the
    // ready lines. It shows meter 0's serial when the line has meters, else the configured serial.
    std::cerr << "meter-sim: " << line.meterCount() << " meter(s) from address "
              << int(options.meter.address) << ", serial " << (line.meterCount() ? line.meter(0).serial() : options.meter.serial)
              << (peers.pty && !peers.pty->comLink().empty() ? ", " + peers.pty->comLink() : "")
              << (peers.modem ? ", behind an AT modem" : "") << "\n";
    peers.run();
    // The peers have stopped: nothing touches the meters any more.
    if (!options.dumpOnExit.empty()) sim::writeFileReplacing(options.dumpOnExit, sim::dumpStores(line));
  } catch (const std::exception& e) {
    std::cerr << "meter-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
