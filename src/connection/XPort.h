#pragma once
// A serial-to-network converter reached over TCP: the frames travel unchanged over the
// stream. The connect runs non-blocking and is polled every millisecond on the calling
// thread, so the wait window's cancel works and no worker can outlive the socket.
#include <cstdint>
#include <optional>
#include <string>

#include "Socket.h"
#include "com/Port.h"

class TXPort final : public TPort {
 public:
  // host, port, answer timeout, inter-byte interval, open timeout, delay after open,
  // delay before send; empty or non-numeric numbers take the defaults. A number out of
  // range (waits 0..kMaxLinkWaitMs, port 1..65535) throws a message naming the field.
  explicit TXPort(const std::string& text);
  ~TXPort() override;

  int Open() override;
  void Close() override;
  int Write(const std::uint8_t* buffer, int length) override;
  int Read(std::uint8_t* buffer, int maxLength, int timeoutMs) override;
  void Purge() override;
  std::uint8_t PortType() const override { return kPortXPort; }
  bool SameSettings(const TPort& other) const override;

  std::string host;
  std::string port;  // as written; 10001 when empty or not a number
  int answerTimeout = 5000;
  int interval = 0;
  int openTimeout = 10000;
  int delayAfterOpen = 200;
  int delayBeforeSend = 25;

  bool Connected() const { return connected_; }

  // An attempt may take its answer timeout plus the time a full 254-byte frame needs at
  // 1200 baud, the slowest line a converter serves; bytes trickling in within the
  // inter-byte interval cannot keep it going longer.
  static constexpr int kFullFrameAt1200BaudMs = (254 * 10 * 1000 + 1199) / 1200;

 private:
  std::string endpoint() const { return host + ":" + std::to_string(portNumber()); }
  int portNumber() const;
  bool connectWithin(int timeoutMs, bool& cancelled);
  int waitForData(int timeoutMs, bool& cancelled);
  int readAvailable(std::uint8_t* buffer, int room);
  [[noreturn]] void throwLost();

  TSocket socket_;
  bool connected_ = false;
  bool lost_ = false;  // the converter closed or reset the connection
  // End of the current attempt: set by its first Read, cleared by Write and Purge.
  std::optional<std::int64_t> attemptDeadline_;
};
