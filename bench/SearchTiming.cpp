// What a meter search costs against what it must cost: five meters on one line at
// 9600 baud (two that differ only in their last two digits, one with letters, one that
// answers with a device error), probed with a 300 ms timeout. A silent probe cannot end
// before its timeout and an answered one (a meter, or a collision) not before the wire
// time of its request and answer; the ratio of the measured time to that floor shows
// what the port, the engine and the walk add.
#include <cstdio>
#include <string>
#include <vector>

#include "Clock.h"
#include "MeterSearch.h"
#include "SimProcess.h"
#include "Ui.h"

namespace {

constexpr int kBaud = 9600;
constexpr int kTimeoutMs = 300;
constexpr double kTarget = 1.10;

double wireMs(int bytes) { return bytes * 10.0 * 1000.0 / kBaud; }

}  // namespace

int main() {
  BenchSim sim({"--baud-timing", std::to_string(kBaud), "--serials",
                "1020304050,1020305550,5A00001750,3000000150,7770004250=busy"});
  TMeterSearch search;
  int sent = 0, answered = 0, requestBytes = 0, answerBytes = 0;
  search.Connection().SetObserver([&](FrameDirection d, const std::uint8_t*, int n, std::int64_t) {
    if (d == FrameDirection::Sent) {
      ++sent;
      requestBytes = n;
    } else {
      ++answered;
      answerBytes += n;
    }
  });
  TSearchSettings settings;
  settings.low = "0";
  settings.high = "9B";
  settings.probeTimeoutMs = kTimeoutMs;
  const std::int64_t t0 = monotonicMs();
  const TSearchOutcome out = search.Run("RS232[0,0,????????,0](7)", settings);
  const double total = static_cast<double>(monotonicMs() - t0);
  if (out.end != SearchEnd::Complete || search.Found().size() != 5) {
    std::fprintf(stderr, "search did not find the five meters: %s (%zu found)\n", out.message.c_str(),
                 search.Found().size());
    return 1;
  }
  const int silent = sent - answered;
  const double floor = silent * static_cast<double>(kTimeoutMs) + wireMs(answered * requestBytes + answerBytes);
  const double ratio = total / floor;
  std::printf("search: 5 meters at %d baud, probe timeout %d ms, range 0..9B\n", kBaud, kTimeoutMs);
  std::printf("probes sent %d: %d silent, %d answered (meters and collisions)\n", sent, silent, answered);
  std::printf("total %.0f ms; floor %.0f ms = %d x %d ms + wire time %.1f ms\n", total, floor, silent, kTimeoutMs,
              wireMs(answered * requestBytes + answerBytes));
  std::printf("ratio %.3f (target at most %.2f)\n", ratio, kTarget);
  return ratio <= kTarget ? 0 : 1;
}
