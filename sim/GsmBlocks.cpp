/*
 * Describes the GSM module's parameter 69 blocks in one fixed table and answers three questions
 * about them: which entry a sub-index has, whether a module with given features offers it, and
 * what a fresh block holds. Defaults come from the configuration for read-only texts, from fixed
 * values for a few data blocks, and as zeros of the read size otherwise; live and command blocks
 * get none.
 */
#include "GsmBlocks.h"

#include <algorithm>
#include <array>

#include "ParamStore.h"

namespace sim {

namespace {

using K = TGsmBlockKind;
using G = TGsmGate;

// Recipients are 82 bytes both ways; the other texts 81. Read-only texts carry their
// text and one zero, so their size is set from the text (readSize 0 here).
constexpr std::array<TGsmBlock, 32> kBlocks{{
    {0, 82, 82, K::Data, G::Always},        {1, 30, 30, K::Data, G::Always},
    {2, 82, 82, K::Data, G::Always},        {3, 30, 30, K::Data, G::Always},
    {4, 82, 82, K::Data, G::Always},        {5, 30, 30, K::Data, G::Always},
    {6, 82, 82, K::Data, G::Always},        {7, 30, 30, K::Data, G::Always},
    {128, 83, 83, K::Data, G::Always},      {129, 81, 81, K::Data, G::Always},
    {130, 81, 81, K::Password, G::Always},  {131, 81, 81, K::Data, G::Always},
    {132, 81, 81, K::Data, G::Always},      {133, 81, 81, K::Data, G::Always},
    {134, 81, 81, K::Data, G::Always},      {135, 81, 81, K::Password, G::Always},
    {136, 2, 2, K::Data, G::TimersAndServer},
    {137, 16, 16, K::Data, G::TimersAndServer},
    {138, 83, 83, K::Data, G::TimeSync},    {139, 1, 1, K::Data, G::TimeSync},
    {152, 1, 1, K::Data, G::ModelCheck},
    {230, 0, -1, K::ReadOnly, G::Always},   {231, 0, -1, K::ReadOnly, G::Always},
    {232, 0, -1, K::ReadOnly, G::Always},
    {240, 0, 0, K::Command, G::StateAndRestart},
    {241, 1, 1, K::Data, G::Radio},         {244, 1, 1, K::Data, G::AuthMethod},
    {250, 0, -1, K::ReadOnly, G::ModelCheck},
    {251, 0, -1, K::ReadOnly, G::Radio},
    {253, 2, -1, K::Live, G::StateAndRestart},
    {254, 20, 1, K::Command, G::TimeSync},  {255, 6, 1, K::Command, G::Always},
}};

TBytes portAndHost(std::uint16_t port, const char* host) {
  // The port comes first, then the host in an 81-byte text field, which makes the 83 bytes of
  // blocks 128 and 138 when the port takes two.
  TBytes block = le16(port);
  for (std::uint8_t b : textField(host, 81)) block.push_back(b);
  return block;
}

TBytes timers() {
  TBytes block;
  // Eight words, filling block 137's 16 bytes when each word takes two.
  for (std::uint16_t word : {300, 60, 1800, 60, 24, 1, 60, 1})
    for (std::uint8_t b : le16(word)) block.push_back(b);
  return block;
}

// The field is one longer than the text, leaving room for the single trailing zero that read-only
// texts carry.
TBytes terminated(const std::string& text) { return textField(text, text.size() + 1); }

std::optional<TBytes> readOnlyText(std::uint8_t index, const TGsmConfig& config) {
  switch (index) {
    case 230: return terminated(config.imei);
    case 231: return terminated(config.imsi);
    case 232: return terminated(config.ccid);
    case 250: return terminated(config.model);
    case 251: return terminated(config.signal);
    default: return std::nullopt;
  }
}

}  // namespace

const TGsmBlock* gsmBlocksBegin() { return kBlocks.data(); }
const TGsmBlock* gsmBlocksEnd() { return kBlocks.data() + kBlocks.size(); }

const TGsmBlock* findGsmBlock(std::uint8_t index) {
  // Linear search over the table; a sub-index not in it gives nullptr.
  const auto* it = std::find_if(gsmBlocksBegin(), gsmBlocksEnd(),
                                [index](const TGsmBlock& b) { return b.index == index; });
  return it == gsmBlocksEnd() ? nullptr : it;
}

bool gsmBlockOffered(const TGsmBlock& block, const TGsmFeatures& f, const TGsmConfig& config) {
  switch (block.gate) {
    case G::Always: return true;
    case G::TimersAndServer: return f.timersAndServer;
    case G::TimeSync: return f.timeSync;
    case G::ModelCheck: return f.modelCheck;
    case G::Radio: return f.radio;
    case G::StateAndRestart: return f.stateAndRestart;
    case G::AuthMethod: return config.authMethod;
  }
  // Reached only for a gate value outside the listed ones, which then offers nothing.
  return false;
}

std::optional<TBytes> gsmDefault(const TGsmBlock& block, const TGsmConfig& config) {
  // A read-only index outside the five texts comes back empty from readOnlyText.
  if (block.kind == K::ReadOnly) return readOnlyText(block.index, config);
  if (block.kind == K::Live || block.kind == K::Command) return std::nullopt;
  switch (block.index) {
    case 128: return portAndHost(25, "");
    case 133: return textField("internet", block.readSize);
    case 137: return timers();
    case 138: return portAndHost(123, "pool.ntp.org");
    case 139: return TBytes{3};
    case 244: return TBytes{0xFF};
    // Any other data or password block starts as zeros of its read size, for example 30 zero bytes
    // for block 1.
    default: return TBytes(block.readSize, 0);
  }
}

}  // namespace sim
