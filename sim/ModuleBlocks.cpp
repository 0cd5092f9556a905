/*
 * Decides how a module other than the GSM one answers reads and writes of its parameter 69 blocks.
 * A static table per module kind gives each block's index, read and write sizes and use; find
 * looks the sub-index up in the table for the module's code, and read and write pick their answer
 * by that use. Both first tell the activity the module was heard, and restarts and data writes are
 * passed on to it, so the Ethernet and Wi-Fi state blocks can be worked out live. Passwords are
 * descrambled on write with a key cut from the serial number in the same store.
 */
#include "ModuleBlocks.h"

#include <algorithm>
#include <array>
#include <utility>

#include "MeterProtocol.h"
#include "PasswordScramble.h"

namespace sim {

namespace {

using U = TModuleBlockUse;

// Every table ends with this index, so every module kind has the restart block.
constexpr std::uint8_t kRestart = 240;
// The one Wi-Fi block that seedModuleBlocks fills with a text instead of zeros.
constexpr std::uint8_t kNetbiosName = 176;

// Used for every code but Ethernet and Wi-Fi; both sizes 0: nothing to read, and a write must
// bring no bytes.
const std::vector<TModuleBlock>& restartOnly() {
  static const std::vector<TModuleBlock> blocks{{kRestart, 0, 0, U::Restart}};
  return blocks;
}

// Texts are read as 82 bytes and written as 81 (80 characters and their zero).
const std::vector<TModuleBlock>& ethernetBlocks() {
  // Function-local statics are built once, so the pointers find returns into these tables stay
  // valid for the whole run.
  static const std::vector<TModuleBlock> blocks{
      {111, 27, 27, U::Data},
      {137, 16, 16, U::Data},
      {155, 16, 0, U::State},
      {kRestart, 0, 0, U::Restart},
  };
  return blocks;
}

const std::vector<TModuleBlock>& wifiBlocks() {
  // The password blocks carry their scramble constant; 173 and 174 write one byte fewer than they
  // read, leaving a spare last byte that writes keep.
  static const std::vector<TModuleBlock> blocks{
      {137, 16, 16, U::Data},
      {169, 82, 81, U::Data},
      {170, 82, 81, U::Password, gsm_password::kJapPassword},
      {171, 82, 81, U::Data},
      {172, 82, 81, U::Password, gsm_password::kSapPassword},
      {173, 20, 19, U::Data},
      {174, 24, 23, U::Data},
      {175, 3, 3, U::Data},
      {kNetbiosName, 16, 15, U::Data},
      {180, 48, 0, U::State},
      {kRestart, 0, 0, U::Restart},
  };
  return blocks;
}

// Up to the first 8 bytes of the serial (18/0): a 12-byte serial gives its first 8, a 5-byte one
// all 5; with no serial stored the key is empty.
std::string serialKey(const TParamStore& store) {
  const TBytes* serial = store.find(kParamSerial, 0);
  if (!serial) return {};
  return std::string(serial->begin(), serial->begin() + std::min<std::ptrdiff_t>(8, std::ssize(*serial)));
}

// Scrambling is its own inverse: the same call with the same key gives the clear text.
TBytes descrambled(const TBytes& data, const std::string& key, std::uint8_t constant) {
  // Zero-filled first, so shorter data is padded with zeros and longer data cut to kBlockSize
  // before scrambling.
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  std::copy_n(data.begin(), std::min(data.size(), block.size()), block.begin());
  const auto plain = gsm_password::Scramble(block, key, constant);
  return TBytes(plain.begin(), plain.end());
}

}  // namespace

std::string moduleTypeId(std::uint8_t moduleCode) {
  switch (moduleCode) {
    case kModuleRsRf: return "RSRF-MOD";
    case kModuleGsm: return "GSM-MOD ";
    case kModuleEthernet: return "ETH-MOD ";
    case kModuleWifi: return "WIFI-MOD";
    case kModuleNbIot: return "NBIOT-MD";
    case kModuleNone: return "";
    // Pads to 8 characters: code 7 gives "MOD7    ", 42 gives "MOD42   ", 200 gives "MOD200  ".
    default: return "MOD" + std::to_string(moduleCode) + std::string(moduleCode < 10 ? 4 : moduleCode < 100 ? 3 : 2, ' ');
  }
}

const std::vector<TModuleBlock>& moduleBlocks(std::uint8_t moduleCode) {
  switch (moduleCode) {
    case kModuleEthernet: return ethernetBlocks();
    case kModuleWifi: return wifiBlocks();
    default: return restartOnly();
  }
}

// Declared even for no module and GSM, which get no cells here; the restart block gets none
// either.
void seedModuleBlocks(TParamStore& store, std::uint8_t moduleCode) {
  store.declare(kParamBlocks);
  if (moduleCode == kModuleNone || moduleCode == kModuleGsm) return;
  for (const TModuleBlock& block : moduleBlocks(moduleCode))
    if (block.use != U::Restart) store.set(kParamBlocks, block.index, TBytes(block.readSize, 0));
  if (moduleCode == kModuleWifi) store.setText(kParamBlocks, kNetbiosName, "METER", 16);
}

void overwriteBlockStart(TParamStore& store, std::uint8_t sub, const TBytes& data, std::size_t size) {
  const TBytes* cell = store.find(kParamBlocks, sub);
  TBytes block = cell ? *cell : TBytes{};
  // Grows to the larger of size and data with zeros; bytes past the data stay: an 81-byte write
  // into an 82-byte text block keeps byte 81.
  if (block.size() < std::max(size, data.size())) block.resize(std::max(size, data.size()), 0);
  std::copy(data.begin(), data.end(), block.begin());
  store.set(kParamBlocks, sub, std::move(block));
}

TModuleBlockRules::TModuleBlockRules(std::uint8_t moduleCode, bool passwordsReadable, TNetModuleConfig net,
                                     int restartMs)
    : code_(moduleCode), passwordsReadable_(passwordsReadable), activity_(moduleCode, std::move(net), restartMs) {}

// Linear search of the module's table; nullptr for an index the module lacks.
const TModuleBlock* TModuleBlockRules::find(std::uint8_t sub) const {
  const auto& blocks = moduleBlocks(code_);
  const auto it = std::find_if(blocks.begin(), blocks.end(), [sub](const TModuleBlock& b) { return b.index == sub; });
  return it == blocks.end() ? nullptr : &*it;
}

std::optional<TBlockAnswer> TModuleBlockRules::read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) {
  // Before the lookup, so even a request for a missing block marks the module as started.
  activity_.heard(nowMs);
  const TModuleBlock* block = find(sub);
  if (!block) return TBlockAnswer{kStatusNoParameter, {}};
  if (block->use == U::Restart) return TBlockAnswer{kStatusNoFunction, {}};
  if (block->use == U::State)
    if (auto live = activity_.stateBlock(store, sub, nowMs)) return TBlockAnswer{kStatusOk, std::move(*live)};
  // A module does not hand a password back; some firmware does, in clear.
  if (block->use == U::Password && !passwordsReadable_) return TBlockAnswer{kStatusOk, TBytes(block->readSize, 0)};
  // Reached by data blocks, readable passwords and state blocks with no live contents; every path
  // answers, never nullopt, so the device never falls back to its plain store.
  const TBytes* cell = store.find(kParamBlocks, sub);
  TBytes data = cell ? *cell : TBytes{};
  // Always readSize bytes: a missing cell reads as zeros, a longer stored one is cut.
  data.resize(block->readSize, 0);
  return TBlockAnswer{kStatusOk, std::move(data)};
}

std::optional<std::uint8_t> TModuleBlockRules::write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                                     std::int64_t nowMs) {
  activity_.heard(nowMs);
  const TModuleBlock* block = find(sub);
  if (!block) return kStatusNoParameter;
  // Checked before the length, because a state block's writeSize of 0 would otherwise make it look
  // like a bad-length write.
  if (block->use == U::State) return kStatusNoFunction;
  if (data.size() != block->writeSize) return kStatusBadData;
  if (block->use == U::Restart) {
    ++restarts_;
    activity_.restart(nowMs);
    return kStatusOk;
  }
  // The clear text is stored, so a readable password reads back unscrambled.
  const TBytes kept = block->use == U::Password ? descrambled(data, serialKey(store), block->scramble) : data;
  overwriteBlockStart(store, sub, kept, block->readSize);
  // After storing, so the activity sees the new link settings as already in place.
  activity_.written(sub, nowMs);
  return kStatusOk;
}

}  // namespace sim
