// How much the engine and the operating system add to an exchange: one read of an
// 83-byte block over a pty, with meter-sim putting every character on the line at
// 9600 baud. The floor is the wire time of request and answer (10 bits a character)
// plus the silence after the last character that tells the read the answer has ended:
// three characters once the answer is whole and valid, the gap I x F = 32 ms otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Clock.h"
#include "Device.h"
#include "SimProcess.h"
#include "com/Com.h"

namespace {

constexpr int kBaud = 9600;
constexpr int kBlock = 83;
constexpr int kBlockSub = 20;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  BenchSim sim({"--baud-timing", std::to_string(kBaud)});
  int rc = 0;
  try {
    TDevice dev;
    dev.Connect("RS232[1](7)");
    std::vector<std::uint8_t> block(kBlock);
    for (int i = 0; i < kBlock; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    dev.Authorize(kAuthDefaultMain);
    {
      TAccessGuard access(dev);
      dev.WriteParam(69, kBlockSub, 0, kBlock, block.data());
      access.Close();
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      const auto t0 = monotonicMs();
      dev.ReadParam(69, kBlockSub);
      times.push_back(static_cast<double>(monotonicMs() - t0));
      if (dev.DataLength() != kBlock) throw std::runtime_error("short block");
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const int requestBytes = 8;                  // address, 5-byte read body, CRC
    const int answerBytes = 1 + 3 + kBlock + 2;  // address, function, parameter, status, data, CRC
    const double wire = (requestBytes + answerBytes) * 10.0 * 1000.0 / kBaud;
    const auto* com = dynamic_cast<const TCom*>(dev.Connection->Port.get());
    const double gap = com ? com->Timeouts().interChar : 0;
    std::printf("exchange: read of a %d-byte block at %d baud, %d rounds\n", kBlock, kBaud, rounds);
    std::printf("median %.1f ms, min %.1f ms, max %.1f ms\n", median, times.front(), times.back());
    // A whole answer ends after a confirmation silence of three characters; with
    // early_frame_end=0 in the settings file it ends after the character gap.
    std::printf("wire time %.1f ms (+ character gap %.0f ms = %.1f ms)\n", wire, gap, wire + gap);
    std::printf("ratio to wire time %.3f, to wire time + gap %.3f\n", median / wire, median / (wire + gap));
    dev.Disconnect();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  return rc;
}
