#pragma once
// The parameter 69 blocks a freshly configured module of each kind holds, in the sizes the
// program reads them. Contents are plain defaults: empty texts, zero words. A GSM module
// brings its own blocks and rules (TGsmModule); here it only gets the parameter.
#include <cstdint>

#include "ParamStore.h"

namespace sim {

inline constexpr std::uint8_t kModuleNone = 0;
inline constexpr std::uint8_t kModuleRsRf = 1;
inline constexpr std::uint8_t kModuleGsm = 2;
inline constexpr std::uint8_t kModuleEthernet = 3;
inline constexpr std::uint8_t kModuleWifi = 4;

void seedModuleBlocks(TParamStore& store, std::uint8_t moduleCode);

}  // namespace sim
