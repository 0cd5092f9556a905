#include "ModuleBlocks.h"

#include "MeterProtocol.h"

namespace sim {

namespace {

constexpr std::size_t kTextBlock = 82;

void zeros(TParamStore& store, std::uint8_t sub, std::size_t size) {
  store.set(kParamBlocks, sub, TBytes(size, 0));
}

void text(TParamStore& store, std::uint8_t sub, const char* value, std::size_t size = kTextBlock) {
  store.setText(kParamBlocks, sub, value, size);
}

void portAndHost(TParamStore& store, std::uint8_t sub, std::uint16_t port, const char* host) {
  TBytes block = le16(port);
  const TBytes name = textField(host, 82);
  block.insert(block.end(), name.begin(), name.end());
  store.set(kParamBlocks, sub, block);
}

void seedGsm(TParamStore& store) {
  for (std::uint8_t profile = 0; profile < 4; ++profile) {
    text(store, static_cast<std::uint8_t>(2 * profile), "");
    zeros(store, static_cast<std::uint8_t>(2 * profile + 1), 30);
  }
  portAndHost(store, 128, 25, "");
  for (std::uint8_t sub = 129; sub <= 135; ++sub) text(store, sub, "");
  text(store, 133, "internet");
  zeros(store, 136, 2);
  zeros(store, 137, 16);
  portAndHost(store, 138, 123, "pool.ntp.org");
  store.set(kParamBlocks, 139, {3});
  store.set(kParamBlocks, 152, {0});
  text(store, 230, "861234567890123", 16);
  text(store, 231, "250011234567890", 16);
  text(store, 232, "8970101234567890123", 20);
  store.set(kParamBlocks, 241, {0});
  store.set(kParamBlocks, 244, {0xFF});
  text(store, 250, "SIM800C R14.18", 32);
  text(store, 251, "21/1", 8);
  zeros(store, 253, 2);
  zeros(store, 254, 20);
  zeros(store, 255, 6);
}

void seedEthernet(TParamStore& store) {
  zeros(store, 111, 27);
  zeros(store, 137, 16);
  zeros(store, 155, 16);
}

void seedWifi(TParamStore& store) {
  for (std::uint8_t sub = 169; sub <= 172; ++sub) text(store, sub, "");
  zeros(store, 173, 20);
  zeros(store, 174, 24);
  zeros(store, 175, 3);
  text(store, 176, "METER", 16);
  zeros(store, 137, 16);
  zeros(store, 180, 16);
}

}  // namespace

void seedModuleBlocks(TParamStore& store, std::uint8_t moduleCode) {
  store.declare(kParamBlocks);
  switch (moduleCode) {
    case kModuleGsm: seedGsm(store); break;
    case kModuleEthernet: seedEthernet(store); break;
    case kModuleWifi: seedWifi(store); break;
    default: break;
  }
}

}  // namespace sim
