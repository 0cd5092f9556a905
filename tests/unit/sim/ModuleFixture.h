/*
 * Builds meter configurations and runs one meter in process: each helper wraps a body with frameN
 * for address 1, passes nowMs to receive, and reduces the reply to a status and data. make must
 * run before any helper that asks, since ask uses meter without checking it. The module helpers
 * send the pre-frame and then the real request, and send the request only when the pre-frame was
 * accepted. stored skips the protocol and reads a device's parameter store directly.
 */
#pragma once
// A meter with extension modules, asked in process the way the program asks it: one meter
// at address 1 in mode N, a request for a module's controller sent after the controller
// pre-frame, and a clock the test moves (the meter's time is what the line passes in).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MeterProtocol.h"
#include "SimTestFrames.h"
#include "VirtualMeter.h"

namespace simtest {

inline const TBytes kPreFrame = hex("21 37 08 24 80");

inline sim::TModuleConfig moduleOf(std::uint8_t code, std::string firmware = "1.07") {
  sim::TModuleConfig module;
  module.code = code;
  module.firmware = std::move(firmware);
  return module;
}

inline sim::TMeterConfig meterWith(std::optional<sim::TModuleConfig> slot1,
                                   std::optional<sim::TModuleConfig> slot2 = std::nullopt,
                                   const std::string& version = "3.65") {
  sim::TMeterConfig config;
  config.version = version;
  // slots always holds two entries, either of which may be empty.
  config.slots = {std::move(slot1), std::move(slot2)};
  return config;
}

inline sim::TMeterConfig twoSlotMeter(std::optional<sim::TModuleConfig> slot1,
                                      std::optional<sim::TModuleConfig> slot2 = std::nullopt) {
  // Differs from meterWith only in the version string.
  return meterWith(std::move(slot1), std::move(slot2), "6.10");
}

inline TBytes textBlock(const std::string& text, std::size_t size) {
  TBytes block = ascii(text);
  // Pads with zeros or cuts off a longer text, so "AB" with size 4 gives 'A', 'B', 0, 0.
  block.resize(size, 0);
  return block;
}

inline std::string text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ModuleTest : public ::testing::Test {
 protected:
  struct Answer {
    // 0xEE stays only when no usable answer came, and no shown status uses it.
    std::uint8_t status = 0xEE;
    TBytes data;
  };

  void make(sim::TMeterConfig config) { meter = std::make_unique<sim::TVirtualMeter>(std::move(config)); }

  Answer ask(const TBytes& body) {
    const auto reply = meter->receive(frameN(1, body), nowMs);
    Answer answer;
    if (!reply || reply->bytes.size() < 6) {
      ADD_FAILURE() << "no answer";
      return answer;
    }
    // Status is byte 3 and data runs from byte 4 up to, not including, the last two bytes; a
    // six-byte reply gives empty data.
    answer.status = reply->bytes[3];
    answer.data.assign(reply->bytes.begin() + 4, reply->bytes.end() - 2);
    return answer;
  }
  // A read carries two trailing zero bytes after parameter and sub.
  Answer read(std::uint8_t param, std::uint8_t sub) { return ask({sim::kFnRead, param, sub, 0, 0}); }
  std::uint8_t write(std::uint8_t param, std::uint8_t sub, const TBytes& data) {
    return ask(concat({{sim::kFnWrite, param, sub}, data})).status;
  }
  std::uint8_t login(std::uint8_t level, const std::string& password) {
    return ask(concat({{sim::kFnPassword, 0, level}, ascii(password)})).status;
  }
  std::uint8_t channel(std::uint8_t target, std::uint8_t mode) {
    return ask({sim::kFnModuleChannel, target, mode, 0}).status;
  }

  // Controller mode: the pre-frame, then the request.
  Answer askModule(const TBytes& body) {
    const Answer pre = ask(kPreFrame);
    // A refused pre-frame is returned as the answer and the request is never sent, so the status
    // then belongs to the pre-frame.
    if (pre.status != sim::kStatusOk) return pre;
    return ask(body);
  }
  Answer readModule(std::uint8_t param, std::uint8_t sub) { return askModule({sim::kFnRead, param, sub, 0, 0}); }
  std::uint8_t writeModule(std::uint8_t param, std::uint8_t sub, const TBytes& data) {
    return askModule(concat({{sim::kFnWrite, param, sub}, data})).status;
  }
  std::uint8_t loginModule(std::uint8_t level, const std::string& password) {
    return askModule(concat({{sim::kFnPassword, 0, level}, ascii(password)})).status;
  }

  const TBytes* stored(int slot, std::uint8_t param, std::uint8_t sub) {
    // Slot 0 is the meter's core; for other slots module may give null when nothing is fitted, and
    // null comes back then.
    sim::TParamDevice* device = slot == 0 ? &meter->core() : meter->module(slot);
    return device ? device->store().find(param, sub) : nullptr;
  }

  std::unique_ptr<sim::TVirtualMeter> meter;
  // Each request is stamped with this value, so tests set it before asking to move the meter's
  // clock.
  std::int64_t nowMs = 0;  // the meter's time of the next request
};

}  // namespace simtest
