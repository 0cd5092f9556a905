// The frame engine's answer reader fed arbitrary answers, cut into arbitrary pieces with
// arbitrary pauses, in every frame mode, with early frame end on and off: whatever the
// engine accepts is a whole, valid answer to the request it sent. The oracle below checks
// the accepted bytes on its own, from the frame on the line, not with the engine's checks.
//
// Input: one byte of settings (mode, early end, retries, controller pre-frame, echo
// check), then for every frame the engine writes a script: a count of pieces, and per
// piece a pause byte (x 0.5 ms before the piece), a length byte (low 6 bits) and the bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "Crc16.h"
#include "FuzzSupport.h"
#include "com/Port.h"
#include "com/ReadEnd.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TimedByte {
  std::int64_t atUs;
  std::uint8_t value;
};

// A serial line in virtual time: what the script puts on it after each frame written,
// read by the same end-of-answer rule as a real serial port.
class FuzzLine final : public TPort {
 public:
  FuzzLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  Bytes lastFrame;
  Bytes delivered;  // everything handed to the engine since the last frame written

  int Open() override { return 0; }
  void Close() override {}
  void Purge() override { line_.clear(); }
  std::uint8_t PortType() const override { return kPortRS232; }
  bool SameSettings(const TPort&) const override { return false; }
  int Write(const std::uint8_t* b, int n) override {
    lastFrame.assign(b, b + n);
    delivered.clear();
    line_ = nextScript();
    nowUs_ = 0;
    return n;
  }
  int Read(std::uint8_t* b, int max, int) override { return take(b, max, nullptr); }
  int ReadAnswer(std::uint8_t* b, int max, int, const TAnswerEnd& answer) override { return take(b, max, &answer); }

 private:
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::vector<TimedByte> nextScript() {
    std::vector<TimedByte> out;
    std::int64_t t = 0;
    for (int pieces = next() % 8; pieces > 0 && pos_ < size_; --pieces) {
      t += std::int64_t{next()} * 500;
      for (int n = next() % 64; n > 0 && pos_ < size_; --n) {
        out.push_back({t, next()});
        t += 4167;  // a character at 2400 baud
      }
    }
    return out;
  }
  int take(std::uint8_t* b, int max, const TAnswerEnd* answer) {
    TReadEnd end(nowUs_, {2'000'000, 132'000, 12'500, 0}, answer);
    int got = 0;
    while (got < max && !line_.empty() && line_.front().atUs <= end.EndUs()) {
      b[got++] = line_.front().value;
      delivered.push_back(line_.front().value);
      nowUs_ = std::max(nowUs_, line_.front().atUs);
      line_.erase(line_.begin());
      end.Arrived(b, got, nowUs_);
    }
    if (got < max) nowUs_ = end.EndUs();
    return got;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::vector<TimedByte> line_;
  std::int64_t nowUs_ = 0;
};

// The oracle: a, accepted as the answer to frame f, must be a frame of the same mode with
// a CRC that checks and the header, counter and function of the request.
void checkAccepted(const TConnection& c, const Bytes& f, const Bytes& a, bool echoArmed) {
  const bool sn = c.UseSerialNumber, ext = c.ExtendedProtocol == 1;
  const int fn = c.BodyOffset();
  const auto n = static_cast<int>(a.size());
  const std::string shown = "frame " + fuzz::Shown({reinterpret_cast<const char*>(f.data()), f.size()}) + " answer " +
                            fuzz::Shown({reinterpret_cast<const char*>(a.data()), a.size()});
  FUZZ_CHECK(n >= fn + 5, "accepted an answer too short for its header: " + shown);
  FUZZ_CHECK(CrcMatches(a.data(), a.size(), sn || ext), "accepted an answer whose CRC fails: " + shown);
  FUZZ_CHECK(a[0] == f[0] && (a[1] & 0x7F) == f[1], "accepted another meter's or a bad header: " + shown);
  if (sn || ext) FUZZ_CHECK(a[2] == f[2], "accepted other header flags: " + shown);
  if (ext) FUZZ_CHECK(a[3] == n && a[4] == f[4], "accepted a wrong length or counter: " + shown);
  if (ext && !sn) FUZZ_CHECK(a[6] == f[6], "accepted another network address: " + shown);
  if (sn || ext) FUZZ_CHECK((a[fn] & 0x7F) == f[fn], "accepted another function: " + shown);
  if (echoArmed) FUZZ_CHECK(a != f, "accepted the echo of the request: " + shown);
}

const std::uint8_t kRead20[] = {0, 0x03, 0x14, 0x00, 0x00, 0x00};

struct Outcome {
  bool accepted = false;
  Bytes answer;
};

// One exchange over the scripted line; the oracle checks whatever it accepts.
Outcome exchange(std::uint8_t settings, bool early, const std::uint8_t* script, std::size_t size) {
  TConnection c;
  auto line = std::make_unique<FuzzLine>(script, size);
  FuzzLine& port = *line;
  c.Port = std::move(line);
  c.UseSerialNumber = settings & 0x01;
  c.ExtendedProtocol = (settings >> 1) & 0x01;
  c.EarlyFrameEnd = early;
  c.Retries = (settings >> 3) & 0x01;
  c.ControllerMode = (settings >> 4) & 0x01;
  const bool echoArmed = !((settings >> 5) & 0x01);
  if (!echoArmed) c.SkipEchoCheckOnce();
  c.NetAddress = 1;
  c.SerialNumber = "1020????";
  TFrameRequest req;
  req.body = kRead20;
  req.bodyLength = sizeof kRead20;
  try {
    c.Exchange(req);
  } catch (const std::exception&) {
    return {};  // every attempt failed: nothing accepted
  }
  // The engine overwrote the first CRC byte of the answer it hands on; the line kept it.
  const Bytes& answer = port.delivered;
  // A pre-frame that failed with a status ended the request with its own answer; the echo
  // check is armed for the pre-frame's own exchange whatever the outer request said.
  const bool preFrameLast = port.lastFrame.size() > static_cast<std::size_t>(c.BodyOffset()) &&
                            port.lastFrame[static_cast<std::size_t>(c.BodyOffset())] == 0x21;
  checkAccepted(c, port.lastFrame, answer, echoArmed || preFrameLast);
  FUZZ_CHECK(req.answerLength == answer.size() - 2 - static_cast<std::size_t>(c.BodyOffset() - 1),
             "answer length does not match the accepted bytes");
  return {true, answer};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t settings = data[0];
  const bool early = (settings >> 2) & 0x01;
  const Outcome first = exchange(settings, early, data + 1, size - 1);
  // With one attempt and no pre-frame both reads see the same line: an answer the gap-ended
  // read accepts, early frame end accepts too, whole or as a beginning of it that is an
  // answer by itself (then the rest came after the confirmation silence).
  if ((settings & 0x18) != 0) return 0;
  const Outcome classic = early ? exchange(settings, false, data + 1, size - 1) : first;
  const Outcome quick = early ? first : exchange(settings, true, data + 1, size - 1);
  if (!classic.accepted) return 0;
  FUZZ_CHECK(quick.accepted, "early frame end refused an answer the gap-ended read took");
  FUZZ_CHECK(quick.answer.size() <= classic.answer.size() &&
                 std::equal(quick.answer.begin(), quick.answer.end(), classic.answer.begin()),
             "early frame end took bytes the gap-ended read did not");
  return 0;
}
