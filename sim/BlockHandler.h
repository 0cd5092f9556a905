#pragma once
// A module's own rules for its parameter 69 blocks: sizes, blocks its firmware lacks,
// commands that set something going. The device still checks the password; what the
// handler does not claim is kept by the plain block store.
#include <cstdint>
#include <optional>

#include "Bytes.h"
#include "ParamStore.h"

namespace sim {

struct TBlockAnswer {
  std::uint8_t status = 0;
  TBytes data;
};

class TBlockHandler {
 public:
  virtual ~TBlockHandler() = default;
  // nullopt: not one of the module's blocks, the store answers.
  virtual std::optional<TBlockAnswer> read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) = 0;
  // Called once the write is allowed; nullopt: the store keeps the data as it is.
  virtual std::optional<std::uint8_t> write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                            std::int64_t nowMs) = 0;
  // How many restart commands (69/240) the module took.
  virtual int restarts() const { return 0; }
  // How many time synchronisations (69/254 <- 0xCC) it started.
  virtual int syncs() const { return 0; }
};

}  // namespace sim
