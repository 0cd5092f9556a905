#pragma once
// Every link to a meter is a TPort: opened, purged, written and read with a timeout.
// The frame engine talks to nothing else.
#include <cstdint>

class TAnswerEnd;

// Port type numbers; the same numbers select the port in a connection description.
enum : std::uint8_t {
  kPortUnknown = 0,
  kPortCom = 1,
  kPortOpto = 2,
  kPortRS232 = 3,
  kPortRS485 = 4,
  kPortMBUS = 5,
  kPortModem = 6,
  kPortPLCModem = 7,
  kPortCL = 8,
  kPortXPort = 9,
  kPortClou = 10,
};

// The longest wait a port description may ask for (answer timeouts, byte intervals,
// delays): ten minutes. Larger numbers are typing errors, and near 2^32 they wrapped.
inline constexpr std::uint32_t kMaxLinkWaitMs = 600000;

class TPort {
 public:
  virtual ~TPort() = default;
  // Opens and configures the link; throws on failure. The result is the keep-open
  // value: 0 = close after the current operation, n > 0 = hold the link n seconds.
  virtual int Open() = 0;
  virtual std::uint8_t PortNumber() const { return 0; }
  virtual void Close() = 0;
  // Bytes accepted; anything but length is a transmit failure for the engine.
  virtual int Write(const std::uint8_t* buffer, int length) = 0;
  // Bytes read, 0 when nothing arrived. timeoutMs 0 = the port's own answer timeout.
  virtual int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) = 0;
  // A read for which timeoutMs is the whole wait for a silent line, even where the
  // port's own answer timeout is longer (a serial port's is seconds); an answer that has
  // started is still read to its end. The meter search probes thousands of masks that
  // nobody answers. Ports whose Read already keeps to timeoutMs use that.
  virtual int ReadStrict(std::uint8_t* buffer, int maxLength, int timeoutMs) {
    return Read(buffer, maxLength, timeoutMs);
  }
  // A read of the frame engine, which can tell when the bytes so far are a whole answer.
  // A serial line then needs only a short confirmation silence instead of the full gap
  // after the last byte; ports with no such gap to save read as Read does.
  virtual int ReadAnswer(std::uint8_t* buffer, int maxLength, int timeoutMs, const TAnswerEnd& answer) {
    (void)answer;
    return Read(buffer, maxLength, timeoutMs);
  }
  virtual void Purge() = 0;
  virtual int MaxFrameLength() const { return 254; }
  virtual std::uint8_t PortType() const = 0;
  virtual bool SameSettings(const TPort& other) const = 0;
};

// The placeholder port of a connection that has not been opened from a description.
class TUnknownPort final : public TPort {
 public:
  int Open() override;
  void Close() override {}
  int Write(const std::uint8_t*, int) override { return 0; }
  int Read(std::uint8_t*, int, int) override { return 0; }
  void Purge() override {}
  std::uint8_t PortType() const override { return kPortUnknown; }
  bool SameSettings(const TPort&) const override { return true; }
};
