#pragma once
// The frame engine: wraps a request body in the connection's addressing header and a
// CRC, sends it through the port, collects and checks the answer, repeats on failure
// and keeps the exchange statistics.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LinkStatistics.h"
#include "com/Port.h"

struct TFrameRequest {
  // body[0] is a placeholder that is never sent; body[1..] is function, parameter,
  // sub-index and data. The answer pointer mirrors it: [slot][function][parameter][status][data...].
  const std::uint8_t* body = nullptr;
  std::uint8_t* answer = nullptr;   // out: inside the connection's receive buffer
  std::uint8_t bodyLength = 0;      // placeholder included
  std::uint8_t answerLength = 0;    // out of Exchange; also the per-read cap of ProbeExchange
  int timeout = 0;                  // ms, 0 = the port's own answer timeout
  bool complement = false;          // carries ~counter instead of advancing it (pre-frame only)
  bool singleAttempt = false;
};

enum class FrameDirection { Sent, Received };
// Every frame that goes out and every answer that comes in, with monotonic milliseconds.
using FrameObserver = std::function<void(FrameDirection, const std::uint8_t*, int, std::int64_t)>;

// What the engine made of a frame. Sent frames are Sent; a received one is Ok when it
// passed every check (its function and parameter may still be another request's),
// BadCrc when its check sum failed, BadHeader when the sum checks but the header, length
// or counter belong to no answer of ours, Echo when the line handed our own frame back,
// TooShort when fewer bytes came than the shortest answer. Collision: a check sum that
// fails while a serial-number mask with "?" was on the line, where several meters may
// answer at once (the meter search reads such a failure the same way).
enum class FrameVerdict { Sent, Ok, BadCrc, BadHeader, Echo, TooShort, Collision };

struct TFrameEvent {
  FrameDirection direction = FrameDirection::Sent;
  const std::uint8_t* bytes = nullptr;
  int length = 0;
  std::int64_t ms = 0;  // monotonic
  FrameVerdict verdict = FrameVerdict::Sent;
  int bodyOffset = 1;  // where the function code sits; it tells the frame mode too
};

// A listener sees every frame of the connection it is added to; the connection holds a
// short list of them (the traffic monitor, the --trace file, a benchmark), so none has
// to chain to another. A listener must not throw and must not talk to the port.
class TFrameListener {
 public:
  virtual ~TFrameListener() = default;
  virtual void OnFrame(const TFrameEvent& event) = 0;
};

// Failure texts of an exchange whose every attempt failed, by failure code.
const char* ExchangeFailureText(int code);

class TConnection {
 public:
  static constexpr int kBufferSize = 254;

  TConnection();
  ~TConnection();

  std::string LastAnswerText;
  std::string SerialNumber = "????????";
  bool UseSerialNumber = false;
  std::unique_ptr<TPort> Port;
  std::string Name;
  std::uint8_t NetAddress = 0;
  int Retries = 0;
  int ExtendedProtocol = 0;
  std::uint8_t SequenceCounter = 0;
  bool ControllerMode = false;
  // A serial answer ends a short confirmation silence after it is whole and valid,
  // instead of the full inter-character gap. Off restores the classic wait for equipment
  // that needs it (settings key "early_frame_end" in section "common").
  bool EarlyFrameEnd = true;

  // Status byte of the answer (0 = success), or 8 for an answer that passed the checks
  // but belongs to another function or parameter. Throws the failure text when every
  // attempt failed; port exceptions (cancel) pass through at once.
  std::uint8_t Exchange(TFrameRequest& request);
  // The meter search's variant: no pre-frame, answerLength caps every read, no
  // function check after the serial number, and the timeout is the whole wait of a
  // silent line even where the port's own answer timeout is longer.
  std::uint8_t ProbeExchange(TFrameRequest& request);
  // The next exchange does not treat its own frame coming back as an echo.
  void SkipEchoCheckOnce() { SkipEchoCheck = true; }

  TLinkStatistics GetStatistics() const { return stats_; }
  void ResetStatistics() { stats_ = TLinkStatistics{}; }

  // The plain observer: direction, bytes, length and time of every frame.
  void SetObserver(FrameObserver observer) { observer_ = std::move(observer); }
  // Listeners beside it, with the engine's verdict on each received frame. Adding one
  // twice adds it once; the caller keeps it alive until it is removed.
  void AddListener(TFrameListener* listener);
  void RemoveListener(TFrameListener* listener);
  // Offset of the function code in this connection's frames, requests and answers alike
  // (it depends on the addressing mode).
  int BodyOffset() const { return slotOffset() + 1; }
  // False after an exchange in which the meter never answered with a checked frame.
  bool LinkAnswered() const { return linkAnswered_; }

 private:
  class AnswerCheck;
  int buildFrame(const TFrameRequest& request, std::uint8_t* frame);
  static void throwIfCancelled();
  std::uint8_t run(TFrameRequest& request, bool probe);
  int receive(const std::uint8_t* frame, int frameLength, int timeout, int perReadCap, bool probe);
  bool wholeAnswer(const std::uint8_t* frame, int frameLength, int n) const;
  int validate(const std::uint8_t* frame, int frameLength, int n, bool echoArmed, bool probe) const;
  std::uint8_t succeed(TFrameRequest& request, int frameLength, int n);
  void notify(FrameDirection direction, const std::uint8_t* bytes, int length, FrameVerdict verdict);
  FrameVerdict verdictOf(int code, int n) const;
  bool runPreFrame(TFrameRequest& request, std::uint8_t& status);
  int slotOffset() const;
  int addressOffset() const;

  bool SkipEchoCheck = false;
  std::array<std::uint8_t, kBufferSize> rx_{};
  TLinkStatistics stats_;
  FrameObserver observer_;
  std::vector<TFrameListener*> listeners_;
  bool linkAnswered_ = true;
};
