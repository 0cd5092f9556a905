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
    case kModuleEthernet: seedEthernet(store); break;
    case kModuleWifi: seedWifi(store); break;
    default: break;
  }
}

}  // namespace sim
