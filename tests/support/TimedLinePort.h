#pragma once
// A serial line in virtual time. The far side answers a written frame with bytes that
// arrive at stated moments; a read takes them as a serial port would, ending on the
// silence its rule allows (the full gap, or the confirmation silence once the frame
// engine calls the bytes a whole answer). Deterministic however loaded the machine is.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "com/Port.h"
#include "com/ReadEnd.h"

struct TimedByte {
  std::int64_t atUs;  // after the end of the request
  std::uint8_t value;
};

class TimedLinePort final : public TPort {
 public:
  using Bytes = std::vector<std::uint8_t>;
  std::int64_t gapUs = 132'000;    // 2400 baud: 33 ms (8 characters) x 4
  std::int64_t confirmUs = 12'500; // three characters at 2400 baud
  std::int64_t timeoutUs = 2'000'000;
  // The far side: what comes back after each frame written, and when.
  std::function<std::vector<TimedByte>(const Bytes& frame)> respond;
  // When each read ended, after the end of the request.
  std::vector<std::int64_t> readEndsUs;

  int Open() override { return 0; }
  void Close() override {}
  void Purge() override { line_.clear(); }
  std::uint8_t PortType() const override { return kPortRS232; }
  bool SameSettings(const TPort&) const override { return false; }
  int Write(const std::uint8_t* b, int n) override {
    line_ = respond ? respond(Bytes(b, b + n)) : std::vector<TimedByte>{};
    nowUs_ = 0;
    return n;
  }
  int Read(std::uint8_t* b, int max, int) override { return take(b, max, nullptr); }
  int ReadAnswer(std::uint8_t* b, int max, int, const TAnswerEnd& answer) override { return take(b, max, &answer); }

 private:
  int take(std::uint8_t* b, int max, const TAnswerEnd* answer) {
    TReadEnd end(nowUs_, {timeoutUs, gapUs, confirmUs, 0}, answer);
    int got = 0;
    while (got < max && !line_.empty() && line_.front().atUs <= end.EndUs()) {
      b[got++] = line_.front().value;
      nowUs_ = std::max(nowUs_, line_.front().atUs);
      line_.erase(line_.begin());
      end.Arrived(b, got, nowUs_);
    }
    nowUs_ = got == max ? nowUs_ : end.EndUs();
    readEndsUs.push_back(nowUs_);
    return got;
  }
  std::vector<TimedByte> line_;
  std::int64_t nowUs_ = 0;
};

// Bytes one character time apart (at 2400 baud, 10 bits), the first at startUs.
inline std::vector<TimedByte> onWire(const std::vector<std::uint8_t>& bytes, std::int64_t startUs,
                                     std::int64_t charUs = 4167) {
  std::vector<TimedByte> out;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out.push_back({startUs + static_cast<std::int64_t>(i) * charUs, bytes[i]});
  return out;
}
