/*
 * Maps fault names to kinds through one table and applies the configured fault at three points of
 * an answer: silences() decides per frame whether to answer, alterBody() changes the unframed
 * body, and alterFrame() damages the framed bytes. setConfig() restarts the frame count used by
 * the silent-after and silent-first faults.
 */
#include "FaultInjector.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr std::array<std::pair<TFault, std::string_view>, 11> kNames{{
    {TFault::None, "none"},
    {TFault::Silent, "silent"},
    {TFault::BadCrc, "bad-crc"},
    {TFault::WrongFunction, "wrong-function"},
    {TFault::WrongParameter, "wrong-parameter"},
    {TFault::Truncate, "truncate"},
    {TFault::Garbage, "garbage"},
    {TFault::SilentAfter, "silent-after"},
    {TFault::SilentFirst, "silent-first"},
    {TFault::Busy, "busy"},
    {TFault::WriteFails, "write-fails"},
}};

// Meaningless bytes in place of the answer, the same every time so a failure repeats.
void fillWithGarbage(TBytes& frame) {
  std::uint8_t value = 0x5A;
  for (auto& byte : frame) {
    byte = value;
    // Each byte is five times the previous plus one, modulo 256, starting at 0x5A, so frames of
    // equal length get identical garbage.
    value = static_cast<std::uint8_t>(value * 5 + 1);
  }
}

}  // namespace

std::optional<TFault> faultFromName(std::string_view name) {
  for (const auto& [fault, text] : kNames)
    if (text == name) return fault;
  return std::nullopt;
}

std::string faultName(TFault fault) {
  for (const auto& [f, text] : kNames)
    if (f == fault) return std::string(text);
  return "none";
}

std::string faultNames() {
  std::string list;
  for (const auto& entry : kNames) {
    if (!list.empty()) list += ", ";
    list += entry.second;
  }
  return list;
}

void TFaultInjector::setConfig(TFaultConfig config) {
  config_ = config;
  framesSeen_ = 0;
}

bool TFaultInjector::silences() {
  ++framesSeen_;
  switch (config_.kind) {
    case TFault::Silent: return true;
    // framesSeen_ is counted before the test, so with count 2 frames 1 and 2 are answered and
    // frame 3 onward is silent.
    case TFault::SilentAfter: return framesSeen_ > config_.count;
    case TFault::SilentFirst: return framesSeen_ <= config_.count;
    default: return false;
  }
}

void TFaultInjector::alterBody(TBytes& body) const {
  if (body.size() < 2) return;
  // Flipping bit 2 always yields a different function code; the CRC is computed later over the
  // altered body, so it still checks.
  if (config_.kind == TFault::WrongFunction) body[0] = static_cast<std::uint8_t>(body[0] ^ 0x04);
  if (config_.kind == TFault::WrongParameter) body[1] = static_cast<std::uint8_t>(body[1] + 1);
}

void TFaultInjector::alterFrame(TBytes& frame) const {
  if (frame.empty()) return;
  switch (config_.kind) {
    case TFault::BadCrc: frame.back() ^= 0x01; break;
    case TFault::Truncate:
      if (config_.count >= 0 && static_cast<std::size_t>(config_.count) < frame.size())
        frame.resize(static_cast<std::size_t>(config_.count));
      break;
    case TFault::Garbage: fillWithGarbage(frame); break;
    default: break;
  }
}

}  // namespace sim
