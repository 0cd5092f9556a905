// A whole read of the GSM module's settings over a pty, meter-sim putting every
// character on the line at 9600 baud: the time it takes against the floor of its
// exchanges (wire time of every request and answer, 10 bits a character, plus the
// silence after each answer a serial read must wait to know it has ended).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Clock.h"
#include "Device.h"
#include "GsmExchange.h"
#include "GsmSettings.h"
#include "SimProcess.h"
#include "com/Com.h"

namespace {

constexpr int kBaud = 9600;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  BenchSim sim({"--baud-timing", std::to_string(kBaud), "--version", "3.71"});
  try {
    TDevice dev;
    long bytes = 0;
    int exchanges = 0;
    dev.Connection->SetObserver([&](FrameDirection d, const std::uint8_t*, int n, std::int64_t) {
      bytes += n;
      if (d == FrameDirection::Sent) ++exchanges;
    });
    dev.Connect("RS232[1](7)");
    const auto* com = dynamic_cast<const TCom*>(dev.Connection->Port.get());
    const double gap = com ? com->Timeouts().interChar : 0;
    double best = 1e9, total = 0;
    double floorMs = 0;
    for (int i = 0; i < rounds; ++i) {
      bytes = 0;
      exchanges = 0;
      gsm::GsmPageModel model;
      gsm::TGsmExchange exchange(dev, model);
      const auto t0 = monotonicMs();
      if (exchange.ReadSettings() != gsm::GsmOutcome::Done) throw std::runtime_error("read did not finish");
      const double ms = static_cast<double>(monotonicMs() - t0);
      floorMs = bytes * 10.0 * 1000.0 / kBaud + exchanges * gap;
      best = std::min(best, ms);
      total += ms;
    }
    dev.Disconnect();
    const double mean = total / rounds;
    std::printf("ReadSettings at %d baud, %d rounds\n", kBaud, rounds);
    std::printf("mean %.0f ms, best %.0f ms\n", mean, best);
    std::printf("floor %.0f ms (%d exchanges: wire time + %.0f ms gap each)\n", floorMs, exchanges, gap);
    std::printf("ratio %.3f\n", mean / floorMs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
