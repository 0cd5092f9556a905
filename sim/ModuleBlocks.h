#pragma once
// The parameter 69 blocks of the modules other than the GSM module (which brings its own
// rules, TGsmModule): which blocks a module of each kind has, how many bytes a read gives
// and a write must bring, the passwords that arrive scrambled, and what a fresh module holds.
#include <cstdint>
#include <string>
#include <vector>

#include "BlockHandler.h"
#include "ModuleActivity.h"
#include "ParamStore.h"

namespace sim {

// Module codes of the descriptor (parameter 68, bytes 12 and 13). Anything above 6 is a
// module the program does not know.
inline constexpr std::uint8_t kModuleNone = 0;
inline constexpr std::uint8_t kModuleRsRf = 1;
inline constexpr std::uint8_t kModuleGsm = 2;
inline constexpr std::uint8_t kModuleEthernet = 3;
inline constexpr std::uint8_t kModuleWifi = 4;
inline constexpr std::uint8_t kModuleNbIot = 5;
inline constexpr std::uint8_t kModuleUnnamed = 6;  // handled like RS/RF

// The 8 characters a module of that kind names itself with in the descriptor.
std::string moduleTypeId(std::uint8_t moduleCode);

enum class TModuleBlockUse {
  Data,      // kept as written
  Password,  // arrives scrambled, kept in clear; a read gives zeros
  State,     // the module's report, read only
  Restart,   // 240: a write without data restarts the module; nothing to read
};

struct TModuleBlock {
  std::uint8_t index;
  std::uint8_t readSize;   // the block as kept and read
  std::uint8_t writeSize;  // a write brings exactly this many bytes (the first ones of the block)
  TModuleBlockUse use;
  std::uint8_t scramble = 0;  // the password field's constant
};

// The blocks a module of that kind has; every kind has the restart.
const std::vector<TModuleBlock>& moduleBlocks(std::uint8_t moduleCode);

// Declares parameter 69 and puts the blocks of a fresh module of that kind into the store.
void seedModuleBlocks(TParamStore& store, std::uint8_t moduleCode);

// The rules of an RS/RF, Ethernet, Wi-Fi, NB-IoT or unknown module for its blocks. A block
// the module does not have answers status 2, a write of the wrong length status 5, a write
// of a state block status 1. A write fills the first writeSize bytes and keeps the rest (the
// spare byte after a text, byte 19 of the JAP block, byte 23 of the SAP block). Passwords
// are descrambled with the first 8 characters of the device's own serial number (18/0).
// The state blocks of an Ethernet and a Wi-Fi module live (TModuleActivity); a restart
// keeps the module away for restartMs.
class TModuleBlockRules final : public TBlockHandler {
 public:
  TModuleBlockRules(std::uint8_t moduleCode, bool passwordsReadable, TNetModuleConfig net = {},
                    int restartMs = 3000);

  std::optional<TBlockAnswer> read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) override;
  std::optional<std::uint8_t> write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                    std::int64_t nowMs) override;
  int restarts() const override { return restarts_; }

 private:
  const TModuleBlock* find(std::uint8_t sub) const;

  std::uint8_t code_;
  bool passwordsReadable_;
  TModuleActivity activity_;
  int restarts_ = 0;
};

// Writes data over the start of block sub, which keeps at least size bytes.
void overwriteBlockStart(TParamStore& store, std::uint8_t sub, const TBytes& data, std::size_t size);

}  // namespace sim
