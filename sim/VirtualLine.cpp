/*
 * Models the wire using microsecond times supplied by the caller. receive appends host bytes to
 * rx_, each ending one character time after the previous one, and dispatches as soon as
 * frameComplete accepts the buffer; poll dispatches a leftover buffer once the idle gap has
 * passed. dispatch gives the frame to every meter, merges overlapping answers in collide, applies
 * the line faults and keys each answer byte in toHost_ by its due time. take then hands out
 * whatever is due.
 */
#include "VirtualLine.h"

#include <algorithm>

#include "FrameCodec.h"

namespace sim {

TVirtualLine::TVirtualLine(TLineConfig config) : config_(config), faults_(config.fault) {}

TVirtualMeter& TVirtualLine::addMeter(TMeterConfig config) {
  meters_.push_back(std::make_unique<TVirtualMeter>(std::move(config)));
  return *meters_.back();
}

void TVirtualLine::setBaud(int baud, int bitsPerChar) {
  config_.baud = baud;
  config_.bitsPerChar = bitsPerChar;
}

std::int64_t TVirtualLine::charTimeUs() const {
  if (config_.baud <= 0) return 0;
  // At 9600 baud with 10 bits, 10 * 1000000 / 9600 gives 1041 µs per character (integer division).
  return static_cast<std::int64_t>(config_.bitsPerChar) * 1'000'000 / config_.baud;
}

void TVirtualLine::receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) {
  for (std::size_t i = 0; i < length; ++i) {
    // A byte queues behind the previous one when the host writes faster than the wire can carry
    // it. With baud 0 every byte ends at the later of nowUs and rxEndUs_.
    rxEndUs_ = std::max(nowUs, rxEndUs_) + charTimeUs();
    rx_.push_back(data[i]);
    if (config_.echo) toHost_.emplace(rxEndUs_, data[i]);
    if (frameComplete(rx_)) {
      dispatch(rx_, rxEndUs_);
      rx_.clear();
    }
  }
}

void TVirtualLine::poll(std::int64_t nowUs) {
  if (rx_.empty() || nowUs < rxEndUs_ + idleGapUs()) return;
  dispatch(rx_, rxEndUs_);
  rx_.clear();
}

std::size_t TVirtualLine::take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) {
  std::size_t n = 0;
  // toHost_ is ordered by due time, so stopping at the first byte not yet due keeps the bytes in
  // order. Bytes due at the same time keep the order they were inserted in.
  while (n < maxLength && !toHost_.empty() && toHost_.begin()->first <= nowUs) {
    out[n++] = toHost_.begin()->second;
    toHost_.erase(toHost_.begin());
  }
  return n;
}

void TVirtualLine::purge(std::int64_t nowUs) {
  // upper_bound keeps every byte due after nowUs.
  toHost_.erase(toHost_.begin(), toHost_.upper_bound(nowUs));
}

std::optional<std::int64_t> TVirtualLine::nextEventUs() const {
  std::optional<std::int64_t> next;
  if (!toHost_.empty()) next = toHost_.begin()->first;
  if (!rx_.empty()) {
    const std::int64_t gapEnd = rxEndUs_ + idleGapUs();
    next = next ? std::min(*next, gapEnd) : gapEnd;
  }
  return next;
}

void TVirtualLine::dispatch(const TBytes& frame, std::int64_t atUs) {
  ++framesHeard_;
  std::vector<TTransmission> answers;
  for (auto& meter : meters_) {
    // Meters get the frame's end time in milliseconds, and each reply's delay counts from that
    // moment.
    auto reply = meter->receive(frame, atUs / 1000);
    if (reply) answers.push_back({atUs + std::int64_t{reply->delayMs} * 1000, std::move(reply->bytes)});
  }
  for (auto& transmission : collide(std::move(answers))) {
    // Silencing drops a merged transmission whole. The frame change and the extra delay also act
    // on the merged bytes, after collision.
    if (faults_.silences()) continue;
    faults_.alterFrame(transmission.bytes);
    transmission.startUs += std::int64_t{faults_.delayMs()} * 1000;
    send(transmission);
  }
}

// Meters that talk at the same time drive the same wire: where their characters overlap,
// a dominant (zero) bit of either wins, so the host receives the AND of their bytes.
std::vector<TVirtualLine::TTransmission> TVirtualLine::collide(
    std::vector<TTransmission> answers) const {
  std::sort(answers.begin(), answers.end(),
            [](const auto& a, const auto& b) { return a.startUs < b.startUs; });
  const std::int64_t charUs = charTimeUs();
  std::vector<TTransmission> onWire;
  for (auto& answer : answers) {
    if (!onWire.empty()) {
      TTransmission& last = onWire.back();
      const std::int64_t lastEnd = last.startUs + static_cast<std::int64_t>(last.bytes.size()) * charUs;
      // Worked example at 1000 µs per character: the last answer starts at 0 with 5 bytes and ends
      // at 5000, and an answer at 2300 with 4 bytes gives offset 2. last grows to 6 bytes, the new
      // byte padded with 0xFF, which AND leaves unchanged. The equality test covers baud 0, where
      // lastEnd equals startUs.
      if (answer.startUs == last.startUs || answer.startUs < lastEnd) {
        const std::size_t offset =
            charUs ? static_cast<std::size_t>((answer.startUs - last.startUs) / charUs) : 0;
        if (last.bytes.size() < offset + answer.bytes.size())
          last.bytes.resize(offset + answer.bytes.size(), 0xFF);
        for (std::size_t i = 0; i < answer.bytes.size(); ++i) last.bytes[offset + i] &= answer.bytes[i];
        continue;
      }
    }
    onWire.push_back(std::move(answer));
  }
  return onWire;
}

void TVirtualLine::send(const TTransmission& transmission) {
  // scheduleAnswer assigns each byte its due time from the start time, the character time and the
  // timing setting.
  for (const auto& [dueUs, byte] : scheduleAnswer(transmission.bytes, transmission.startUs, charTimeUs(), config_.timing))
    toHost_.emplace(dueUs, byte);
}

}  // namespace sim
