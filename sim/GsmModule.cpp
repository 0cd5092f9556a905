/*
 * The virtual GSM module answers reads and writes of parameter 69 blocks against a shared
 * parameter store. Both read and write look the sub-index up in the block table, turn away blocks
 * that the firmware gates close, then branch on the block kind. Stored blocks come from or go into
 * the store, zero-padded to their read size, and password writes are descrambled before they are
 * kept. Live blocks and commands go to the activity object, which follows tests, synchronisations
 * and restarts over time. Without seed, a stored block reads back as empty data.
 */
#include "GsmModule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "MeterProtocol.h"
#include "PasswordScramble.h"

namespace sim {

namespace {

// The recipient of profile n sits at block kFirstRecipient + 2 * n, so profiles 0..3 use blocks 0,
// 2, 4 and 6.
constexpr std::uint8_t kFirstRecipient = 0;
// Block 1 holds a little-endian word whose bit 21 allows modem connections; idleFlags reads it
// through le32At.
constexpr std::uint8_t kFirstProfile = 1;
constexpr std::uint8_t kServerPort = 136;
constexpr std::uint32_t kCsdAllowedBit = 1u << 21;
// Bits of the flags byte that idleFlags sets when no job is running.
constexpr std::uint8_t kF0CsdWaiting = 0x08, kF0ServerListening = 0x10;

// The text runs up to the first zero, or over the whole block if there is none; a missing block
// gives an empty string.
std::string textOf(const TBytes* block) {
  if (!block) return {};
  const auto end = std::find(block->begin(), block->end(), 0);
  return std::string(block->begin(), end);
}

// An optional leading "+" followed by at least one digit and nothing else: "+7912" passes, while
// "+" and "12a" fail.
bool isPhoneNumber(const std::string& text) {
  if (text.empty()) return false;
  const std::size_t first = text[0] == '+' ? 1 : 0;
  return first < text.size() &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

// The comparison ignores case, so "FTP.host" counts as an FTP recipient; a text shorter than three
// characters never does.
bool startsWithFtp(const std::string& text) {
  if (text.size() < 3) return false;
  std::string head = text.substr(0, 3);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "ftp";
}

// Little-endian: the bytes 00 00 20 00 give 0x00200000, which is bit 21. A missing block, or one
// with fewer than at + 4 bytes, reads as 0.
std::uint32_t le32At(const TBytes* block, std::size_t at) {
  if (!block || block->size() < at + 4) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>((*block)[at + i]) << (8 * i);
  return value;
}

}  // namespace

// activity_ is built from config_, not config, because config has already been moved from; this
// needs config_ to be declared before activity_.
TGsmModule::TGsmModule(TGsmConfig config, TGsmFeatures features, std::string serial, bool longTexts)
    : config_(std::move(config)),
      features_(features),
      serial_(std::move(serial)),
      longTexts_(longTexts),
      activity_(config_) {}

// Parameter 69 is declared even when no block is offered, and gated blocks stay out of the store
// entirely.
void TGsmModule::seed(TParamStore& store) const {
  store.declare(kParamBlocks);
  for (const TGsmBlock* b = gsmBlocksBegin(); b != gsmBlocksEnd(); ++b) {
    if (!gsmBlockOffered(*b, features_, config_)) continue;
    if (auto data = gsmDefault(*b, config_)) {
      // Defaults shorter than the read size are padded with zeros, so a read returns the full
      // length, including the extra zero of long texts.
      if (data->size() < readSize(*b)) data->resize(readSize(*b), 0);
      store.set(kParamBlocks, b->index, std::move(*data));
    }
  }
}

// On a long-text module a table read size of n becomes n + 1 for blocks 129..135 and 138; on other
// modules and blocks it stays n.
std::size_t TGsmModule::readSize(const TGsmBlock& block) const {
  const bool text = (block.index >= 129 && block.index <= 135) || block.index == 138;
  return longTexts_ && text ? block.readSize + 1u : block.readSize;
}

// A block the firmware lacks is a parameter the meter does not have; the authentication
// method is the exception, whose absence the module reports as an unavailable argument.
std::optional<std::uint8_t> TGsmModule::refusal(const TGsmBlock& block) const {
  // nullopt means the firmware offers the block and the request may go on.
  if (gsmBlockOffered(block, features_, config_)) return std::nullopt;
  return block.gate == TGsmGate::AuthMethod ? kStatusBadArgument : kStatusNoParameter;
}

// nullopt for a sub-index missing from the table leaves the answer to the caller. Passwords read
// as zeros of the read size unless the config makes them readable, and the restart block answers
// status 1.
std::optional<TBlockAnswer> TGsmModule::read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) {
  const TGsmBlock* block = findGsmBlock(sub);
  if (!block) return std::nullopt;
  if (const auto status = refusal(*block)) return TBlockAnswer{*status, {}};
  switch (block->kind) {
    case TGsmBlockKind::Password:
      if (config_.passwordsReadable) break;  // kept in clear, handed back as kept
      return TBlockAnswer{kStatusOk, TBytes(readSize(*block), 0)};
    case TGsmBlockKind::Live: return TBlockAnswer{kStatusOk, liveBlock(store, sub, nowMs)};
    case TGsmBlockKind::Command:
      if (sub == kGsmRestart) return TBlockAnswer{kStatusNoFunction, {}};
      return TBlockAnswer{kStatusOk, liveBlock(store, sub, nowMs)};
    case TGsmBlockKind::Data:
    case TGsmBlockKind::ReadOnly: break;
  }
  // This covers data, read-only and readable password blocks. A cell that was never seeded or
  // written answers OK with empty data.
  const TBytes* cell = store.find(kParamBlocks, sub);
  return TBlockAnswer{kStatusOk, cell ? *cell : TBytes{}};
}

std::optional<std::uint8_t> TGsmModule::write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                              std::int64_t nowMs) {
  const TGsmBlock* block = findGsmBlock(sub);
  if (!block) return std::nullopt;
  // The gate is checked before writability, so a block the firmware lacks reports status 2 or 3
  // rather than 1.
  if (const auto status = refusal(*block)) return status;
  if (block->writeSize < 0 || block->kind == TGsmBlockKind::Live) return kStatusNoFunction;
  // The length must equal the write size exactly; command relies on this when it reads data[0].
  if (data.size() != static_cast<std::size_t>(block->writeSize)) return kStatusBadData;
  if (block->kind == TGsmBlockKind::Command) return command(store, sub, data, nowMs);
  TBytes kept = block->kind == TGsmBlockKind::Password ? descrambled(sub, data) : data;
  // Stored padded to the read size, so a long-text block gains its extra trailing zero here.
  if (kept.size() < readSize(*block)) kept.resize(readSize(*block), 0);
  store.set(kParamBlocks, sub, std::move(kept));
  return kStatusOk;
}

TBytes TGsmModule::liveBlock(const TParamStore& store, std::uint8_t sub, std::int64_t nowMs) {
  // Block 255 gives the state record and 254 the sync state; other sub-indexes get the flags,
  // whose idle part comes from the stored profile and port.
  if (sub == kGsmState) return activity_.stateRecord(nowMs);
  if (sub == kGsmSync) return activity_.syncState(nowMs);
  return activity_.flags(nowMs, idleFlags(store));
}

std::uint8_t TGsmModule::command(const TParamStore& store, std::uint8_t sub, const TBytes& data,
                                 std::int64_t nowMs) {
  if (sub == kGsmRestart) {
    ++restarts_;
    activity_.restart(nowMs);
  } else if (sub == kGsmSync) {
    // Block 254 starts a synchronisation only with the first byte 0xCC; any other value answers
    // status 3 and is not counted.
    if (data[0] != kGsmSyncCommand) return kStatusBadArgument;
    ++syncs_;
    activity_.startSync(nowMs);
  } else {
    // The first byte picks profile 0..3, and that profile's recipient decides the channel of the
    // test.
    if (data[0] > 3) return kStatusBadArgument;
    activity_.startTest(data[0], channelOf(store, data[0]), nowMs);
  }
  return kStatusOk;
}

// The module keeps the password as typed; scrambling is its own inverse.
TBytes TGsmModule::descrambled(std::uint8_t sub, const TBytes& data) const {
  std::array<std::uint8_t, gsm_password::kBlockSize> block{};
  // Up to the scramble block size is copied and the rest stays zero; a serial shorter than 8
  // characters keys with what it has.
  std::copy_n(data.begin(), std::min(data.size(), block.size()), block.begin());
  const std::uint8_t field = sub == kGsmSmtpPassword ? gsm_password::kSmtpPassword : gsm_password::kApnPassword;
  const auto plain = gsm_password::Scramble(block, serial_.substr(0, 8), field);
  return TBytes(plain.begin(), plain.end());
}

// Without a job the module waits for calls when modem connections are allowed (profile 0,
// bit 21) and listens when it has a TCP server port.
std::uint8_t TGsmModule::idleFlags(const TParamStore& store) const {
  std::uint8_t f0 = 0;
  // A profile word with bit 21 set and port 0 gives 0x08; a non-zero port adds 0x10, so both
  // together give 0x18.
  if (le32At(store.find(kParamBlocks, kFirstProfile), 0) & kCsdAllowedBit) f0 |= kF0CsdWaiting;
  const TBytes* port = store.find(kParamBlocks, kServerPort);
  if (port && port->size() >= 2 && ((*port)[0] | (*port)[1])) f0 |= kF0ServerListening;
  return f0;
}

// The recipient says how the test goes out: a phone number by SMS, an address with "@" by
// e-mail, "ftp..." to an FTP server, another host over TCP; with none, e-mail.
TGsmChannel TGsmModule::channelOf(const TParamStore& store, std::uint8_t profile) const {
  const std::string to = textOf(store.find(kParamBlocks, static_cast<std::uint8_t>(kFirstRecipient + 2 * profile)));
  if (to.empty() || to.find('@') != std::string::npos) return TGsmChannel::Email;
  if (startsWithFtp(to)) return TGsmChannel::Ftp;
  if (isPhoneNumber(to)) return TGsmChannel::Sms;
  return TGsmChannel::Tcp;
}

}  // namespace sim
