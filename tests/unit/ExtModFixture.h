#pragma once
// The module dialog's operations against the virtual meter, in process: the meter's line,
// the frames the program sends, and the model the operations fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "Device.h"
#include "ExtModBlocks.h"
#include "ExtModOperations.h"
#include "LoopbackPort.h"
#include "ScriptedUi.h"
#include "VirtualLine.h"

namespace extmod_test {

using extmod::Bytes;

struct ExtModFixture : ::testing::Test {
  ScriptedUi ui;
  sim::TVirtualLine line;
  TDevice dev;
  sim::TVirtualMeter* meter = nullptr;
  std::vector<Bytes> bodies;  // function, parameter, sub-index, data of every frame sent
  int opens = 0;
  extmod::TModuleLink link{[this](TDevice& d) {
    ++opens;
    d.Connection->Port->Open();
  }};
  std::optional<extmod::ExtModModel> model;

  static sim::TModuleConfig module(std::uint8_t code, const std::string& firmware = "1.07") {
    sim::TModuleConfig m;
    m.code = code;
    m.firmware = firmware;
    return m;
  }

  void start(sim::TMeterConfig config) {
    meter = &line.addMeter(config);
    dev.Connection->Port = std::make_unique<sim::TLoopbackPort>(line);
    dev.Connection->NetAddress = config.address;
    dev.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent) bodies.emplace_back(b + 1, b + n - 2);
    });
  }
  // A meter (firmware version) with these modules in its slots.
  void start(const std::string& version, std::optional<sim::TModuleConfig> slot1,
             std::optional<sim::TModuleConfig> slot2 = std::nullopt) {
    sim::TMeterConfig config;
    config.version = version;
    config.slots = {slot1, slot2};
    start(config);
  }
  // The dialog for slot 1 or 2, opened with the meter's own descriptor.
  extmod::ExtModModel& open(int slot = 1) {
    extmod::DialogInputs in;
    const auto* d = meter->core().store().find(68, static_cast<std::uint8_t>(slot - 1));
    std::copy_n(d->begin(), 14, in.descriptor.bytes.begin());
    in.meterFirmware = sim::firmwareNumber(meter->config().version);
    in.slot = slot + 1;
    model.emplace(in);
    return *model;
  }

  // The device that holds the blocks of the open module: the module's controller behind
  // the channel (GSM on a two-slot meter), else the meter.
  sim::TParamDevice& holder(int slot = 1) {
    if (model && model->moduleCode == extmod::kModGsm && model->twoSlot) return *meter->module(slot);
    return meter->core();
  }
  void seed(std::uint8_t param, std::uint8_t sub, Bytes data, int slot = 1) {
    holder(slot).store().set(param, sub, std::move(data));
  }
  Bytes stored(std::uint8_t param, std::uint8_t sub, int slot = 1) {
    const auto* b = holder(slot).store().find(param, sub);
    return b ? *b : Bytes{};
  }

  void read() { extmod::ReadModule(dev, *model, link); }
  void write() { extmod::WriteModule(dev, *model, link); }
  std::string error(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  // "param/sub" of every request with this function (0x03 read, 0x10 write), in order.
  std::vector<std::string> requests(std::uint8_t function) const {
    std::vector<std::string> r;
    for (const auto& b : bodies)
      if (b[0] == function) r.push_back(std::to_string(b[1]) + "/" + std::to_string(b[2]));
    return r;
  }
  std::vector<Bytes> writesOf(std::uint8_t param, std::uint8_t sub) const {
    std::vector<Bytes> w;
    for (const auto& b : bodies)
      if (b[0] == 0x10 && b[1] == param && b[2] == sub) w.emplace_back(b.begin() + 3, b.end());
    return w;
  }
  int count(std::uint8_t function) const {
    return static_cast<int>(std::count_if(bodies.begin(), bodies.end(), [&](const Bytes& b) { return b[0] == function; }));
  }
};

inline Bytes text(const std::string& s, std::size_t size) {
  Bytes b(size, 0);
  std::copy_n(s.begin(), std::min(s.size(), size), b.begin());
  return b;
}

inline Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

inline Bytes words(std::initializer_list<std::uint16_t> list) {
  Bytes b;
  for (auto w : list) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return b;
}

}  // namespace extmod_test
