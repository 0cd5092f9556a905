#pragma once
// The GSM module's parameter 69 blocks: how many bytes a read gives, how many a write must
// bring, which feature of the meter's firmware they belong to, and what a fresh module holds.
#include <cstdint>
#include <optional>

#include "Bytes.h"
#include "GsmConfig.h"
#include "GsmFeatures.h"

namespace sim {

enum class TGsmBlockKind {
  Data,      // kept as written
  Password,  // kept in clear after descrambling; a read gives zeros
  ReadOnly,  // the modem's identity and reports
  Live,      // follows what the module is doing
  Command,   // a write starts something; 254 and 255 also read as live state
};

enum class TGsmGate { Always, TimersAndServer, TimeSync, ModelCheck, Radio, StateAndRestart, AuthMethod };

struct TGsmBlock {
  std::uint8_t index;
  std::uint8_t readSize;    // 0: not readable (the restart command); texts: see gsmDefault
  std::int16_t writeSize;   // -1: not writable
  TGsmBlockKind kind;
  TGsmGate gate;
};

inline constexpr std::uint8_t kGsmRestart = 240;
inline constexpr std::uint8_t kGsmFlags = 253;
inline constexpr std::uint8_t kGsmSync = 254;
inline constexpr std::uint8_t kGsmState = 255;
inline constexpr std::uint8_t kGsmSmtpPassword = 130;
inline constexpr std::uint8_t kGsmApnPassword = 135;
inline constexpr std::uint8_t kGsmSyncCommand = 0xCC;

const TGsmBlock* findGsmBlock(std::uint8_t index);
bool gsmBlockOffered(const TGsmBlock& block, const TGsmFeatures& features, const TGsmConfig& config);
// What a fresh module holds in a stored block; nullopt for live and command blocks.
std::optional<TBytes> gsmDefault(const TGsmBlock& block, const TGsmConfig& config);
// Every block of the table, in index order, for seeding.
const TGsmBlock* gsmBlocksBegin();
const TGsmBlock* gsmBlocksEnd();

}  // namespace sim
