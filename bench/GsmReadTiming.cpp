// A whole read of the GSM module's settings over a pty, meter-sim putting every
// character on the line at the wire speed: the time it takes against the pure wire time
// of its exchanges (every byte of every request and answer, 10 bits a character), with
// early frame end on and off. Off, a serial answer ends only after the inter-character
// gap, so its floor is the wire time plus one gap per exchange; that ratio is printed
// too. Exit status 1 when early frame end misses its target (1.15 at 2400 baud, 1.20 at
// 9600) or the read fails. Then the same read with the traffic monitor's log attached
// ("monitor open") and without, rounds taken in turns: the ratios must differ by less
// than 2 %, or the exit status is 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Clock.h"
#include "Device.h"
#include "GsmExchange.h"
#include "GsmSettings.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "TrafficLog.h"
#include "com/Com.h"

namespace {

struct Measured {
  double meanMs = 0, bestMs = 0, wireMs = 0, gapMs = 0;
  int exchanges = 0;
};

// The switch is the settings key every connection reads when it opens.
void setEarlyFrameEnd(bool on) {
  std::ofstream(settingsFilePath(), std::ios::trunc) << "[common]\r\nearly_frame_end=" << (on ? 1 : 0) << "\r\n";
}

Measured measure(int baud, bool early, int rounds, TTrafficLog* monitor = nullptr) {
  setEarlyFrameEnd(early);
  TDevice dev;
  if (monitor) {
    dev.Connection->AddListener(monitor);
    AddLinkEventListener(monitor);
  }
  long bytes = 0;
  int exchanges = 0;
  dev.Connection->SetObserver([&](FrameDirection d, const std::uint8_t*, int n, std::int64_t) {
    bytes += n;
    if (d == FrameDirection::Sent) ++exchanges;
  });
  dev.Connect("RS232[1](7," + std::to_string(baud) + ")");
  if (dev.Connection->EarlyFrameEnd != early) throw std::runtime_error("the settings key was not taken");
  Measured m;
  m.bestMs = 1e9;
  const auto* com = dynamic_cast<const TCom*>(dev.Connection->Port.get());
  m.gapMs = com ? static_cast<double>(com->Timeouts().interChar) : 0;
  double total = 0;
  for (int i = 0; i < rounds; ++i) {
    bytes = 0;
    exchanges = 0;
    gsm::GsmPageModel model;
    gsm::TGsmExchange exchange(dev, model);
    const auto t0 = monotonicUs();
    if (exchange.ReadSettings() != gsm::GsmOutcome::Done) throw std::runtime_error("read did not finish");
    const double ms = static_cast<double>(monotonicUs() - t0) / 1000.0;
    m.bestMs = std::min(m.bestMs, ms);
    total += ms;
  }
  dev.Disconnect();
  if (monitor) RemoveLinkEventListener(monitor);
  m.meanMs = total / rounds;
  m.exchanges = exchanges;
  m.wireMs = bytes * 10.0 * 1000.0 / baud;
  return m;
}

// Early frame end on, monitor closed and open in turns, one round at a time.
bool monitorRows(int rounds) {
  bool met = true;
  std::printf("\nReadSettings with the traffic monitor open and closed, %d rounds each\n", rounds);
  std::printf("%6s %-8s %9s %9s %7s %8s\n", "baud", "monitor", "mean ms", "wire ms", "ratio", "differ");
  for (const int baud : {2400, 9600}) {
    BenchSim sim({"--baud-timing", std::to_string(baud), "--version", "3.71"});
    double sum[2] = {0, 0}, wire[2] = {0, 0};
    std::size_t records = 0;
    for (int i = 0; i < rounds; ++i) {
      for (const bool open : {false, true}) {
        TTrafficLog log;
        const Measured m = measure(baud, true, 1, open ? &log : nullptr);
        sum[open ? 1 : 0] += m.meanMs;
        wire[open ? 1 : 0] = m.wireMs;
        if (open) records = log.Records().size();
      }
    }
    const double closed = sum[0] / rounds / wire[0], opened = sum[1] / rounds / wire[1];
    const double differ = (opened - closed) / closed * 100.0;
    std::printf("%6d %-8s %9.0f %9.0f %7.3f\n", baud, "closed", sum[0] / rounds, wire[0], closed);
    std::printf("%6d %-8s %9.0f %9.0f %7.3f %+7.2f%%  (%zu lines logged)\n", baud, "open", sum[1] / rounds, wire[1], opened,
                differ, records);
    if (differ >= 2.0 || differ <= -2.0) met = false;
  }
  std::printf("(%s: the ratios with and without the monitor differ by less than 2 %%)\n", met ? "target met" : "TARGET MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bool met = true;
  try {
    std::printf("ReadSettings over a pty, %d rounds each\n", rounds);
    std::printf("%6s %-5s %9s %9s %9s %7s %10s\n", "baud", "early", "mean ms", "best ms", "wire ms", "ratio",
                "wire+gaps");
    for (const int baud : {2400, 9600}) {
      BenchSim sim({"--baud-timing", std::to_string(baud), "--version", "3.71"});
      for (const bool early : {true, false}) {
        const Measured m = measure(baud, early, rounds);
        const double ratio = m.meanMs / m.wireMs;
        const double floorRatio = m.meanMs / (m.wireMs + m.exchanges * m.gapMs);
        std::printf("%6d %-5s %9.0f %9.0f %9.0f %7.3f %10.3f\n", baud, early ? "on" : "off", m.meanMs, m.bestMs,
                    m.wireMs, ratio, floorRatio);
        if (early && ratio > (baud == 2400 ? 1.15 : 1.20)) met = false;
      }
    }
    std::printf("(%s; wire+gaps: against the wire time plus one inter-character gap per exchange)\n",
                met ? "targets met" : "TARGET MISSED");
    met = monitorRows(rounds) && met;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return met ? 0 : 1;
}
