#include "ModuleActivity.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "MeterProtocol.h"
#include "ModuleBlocks.h"

namespace sim {

namespace {

constexpr std::uint8_t kEthernetSettings = 111;
constexpr std::uint8_t kEthernetState = 155;
constexpr std::uint8_t kJapSsid = 169, kJapPassword = 170, kSapSsid = 171, kSapPassword = 172;
constexpr std::uint8_t kJapBlock = 173, kSapBlock = 174, kTcpServer = 175;
constexpr std::uint8_t kWifiState = 180;

constexpr std::size_t kEthernetStateSize = 16;
constexpr std::size_t kWifiStateSize = 48;

// Module states: 0x50 with the low four bits telling what is up, the restart, the collision.
constexpr std::uint8_t kReady = 0x50;
constexpr std::uint8_t kRestarting = 0xFF;
constexpr std::uint8_t kCollision = 0xCC;

// Access point link states (to the external one, and of the own one).
constexpr std::uint8_t kApOff = 0;
constexpr std::uint8_t kApWrongPassword = 50;
constexpr std::uint8_t kApBusy = 80;  // connecting, or creating the own access point
constexpr std::uint8_t kApUp = 85;

// A restart reports stages 1..9 and then "done" (255), a tenth of the restart each.
constexpr int kRestartStages = 9;
constexpr std::uint8_t kRestartDone = 255;

// Offsets of the Wi-Fi state block.
constexpr std::size_t kJapAddressAt = 0, kJapStateAt = 12, kSapAddressAt = 14, kSapStateAt = 26;
constexpr std::size_t kWifiModuleAt = 28, kWifiConnectionsAt = 29, kRestartStageAt = 35;
constexpr std::size_t kJapMacAt = 36, kSapMacAt = 42;
constexpr int kWifiConnections = 5, kEthernetConnections = 4;

// What a busy TCP connection goes through, over and over: a client comes, talks, leaves.
constexpr std::uint8_t kConnectionCycle[] = {kLinkClosed,    kLinkWaiting, kLinkConnecting,
                                             kLinkReceiving, kLinkSending, kLinkDisconnecting};

const TBytes kMask24 = {255, 255, 255, 0};
// What the external access point's DHCP hands out, and where the own access point sits
// when it was given no address.
const TBytes kDhcpAddress = {192, 168, 1, 100};
const TBytes kDhcpGateway = {192, 168, 1, 1};
const TBytes kOwnApAddress = {192, 168, 4, 1};

// count bytes of a stored cell from at on; what the cell lacks reads as zeros.
TBytes cellBytes(const TParamStore& store, std::uint8_t param, std::uint8_t sub, std::size_t at, std::size_t count) {
  TBytes bytes(count, 0);
  const TBytes* cell = store.find(param, sub);
  if (cell && cell->size() > at)
    std::copy_n(cell->begin() + static_cast<std::ptrdiff_t>(at), std::min(count, cell->size() - at), bytes.begin());
  return bytes;
}

TBytes bytesAt(const TParamStore& store, std::uint8_t sub, std::size_t at, std::size_t count) {
  return cellBytes(store, kParamBlocks, sub, at, count);
}

std::uint8_t byteAt(const TParamStore& store, std::uint8_t sub, std::size_t at) { return bytesAt(store, sub, at, 1)[0]; }

std::uint16_t le16At(const TParamStore& store, std::uint8_t sub, std::size_t at) {
  const TBytes b = bytesAt(store, sub, at, 2);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// A text block holds at most 80 characters before its zero.
std::string textOf(const TParamStore& store, std::uint8_t sub) {
  const TBytes b = bytesAt(store, sub, 0, 80);
  return std::string(b.begin(), std::find(b.begin(), b.end(), 0));
}

void put(TBytes& block, std::size_t at, const TBytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

// Locally administered hardware addresses made of the module's serial number: 02, then
// 00 for the station and 01 for the own access point, then the first eight characters of
// the serial number in pairs, as hexadecimal digits (1020304050 gives 10:20:30:40).
TBytes macOf(const TParamStore& store, std::uint8_t role) {
  const TBytes serial = cellBytes(store, kParamSerial, 0, 0, 8);
  TBytes mac = {0x02, role};
  for (std::size_t i = 0; i < serial.size(); i += 2)
    mac.push_back(static_cast<std::uint8_t>((serial[i] & 0x0F) << 4 | (serial[i + 1] & 0x0F)));
  return mac;
}

TBytes addressMaskGateway(const TBytes& address, const TBytes& mask, const TBytes& gateway) {
  TBytes all = address;
  all.insert(all.end(), mask.begin(), mask.end());
  all.insert(all.end(), gateway.begin(), gateway.end());
  return all;
}

struct TApLink {
  std::uint8_t state = kApOff;
  std::optional<std::int64_t> upAtMs;
  TBytes address = TBytes(12, 0);  // address, mask, gateway while up
};

// Joining or creating an access point takes joinMs from the attempt's start; a password
// the external access point does not expect ends the attempt there.
TApLink accessPoint(bool asked, std::int64_t fromMs, std::int64_t nowMs, int joinMs, bool refused, TBytes address) {
  TApLink link;
  if (!asked) return link;
  if (nowMs - fromMs < joinMs) {
    link.state = kApBusy;
  } else if (refused) {
    link.state = kApWrongPassword;
  } else {
    link.state = kApUp;
    link.upAtMs = fromMs + joinMs;
    link.address = std::move(address);
  }
  return link;
}

}  // namespace

TModuleActivity::TModuleActivity(std::uint8_t moduleCode, TNetModuleConfig config, int restartMs)
    : code_(moduleCode), config_(std::move(config)), restartMs_(restartMs) {}

void TModuleActivity::heard(std::int64_t nowMs) {
  if (!startMs_) startMs_ = nowMs;
}

void TModuleActivity::restart(std::int64_t nowMs) {
  heard(nowMs);
  restartAtMs_ = nowMs;
}

void TModuleActivity::written(std::uint8_t sub, std::int64_t nowMs) {
  heard(nowMs);
  switch (sub) {
    case kEthernetSettings: ethernetChangedMs_ = nowMs; break;
    case kJapSsid:
    case kJapPassword:
    case kJapBlock: japChangedMs_ = nowMs; break;
    case kSapSsid:
    case kSapPassword:
    case kSapBlock: sapChangedMs_ = nowMs; break;
    default: break;
  }
}

std::optional<TBytes> TModuleActivity::stateBlock(const TParamStore& store, std::uint8_t sub,
                                                  std::int64_t nowMs) const {
  if (!config_.liveState) return std::nullopt;
  if (code_ == kModuleEthernet && sub == kEthernetState) return ethernetState(store, nowMs);
  if (code_ == kModuleWifi && sub == kWifiState) return wifiState(store, nowMs);
  return std::nullopt;
}

bool TModuleActivity::restarting(std::int64_t nowMs) const {
  return restartAtMs_ && nowMs < *restartAtMs_ + restartMs_;
}

std::uint8_t TModuleActivity::restartStage(std::int64_t nowMs) const {
  const std::int64_t tenth = (nowMs - *restartAtMs_) * (kRestartStages + 1) / std::max(1, restartMs_);
  return tenth < kRestartStages ? static_cast<std::uint8_t>(tenth + 1) : kRestartDone;
}

// The module is up since its start, or since its last restart ended.
std::int64_t TModuleActivity::upSinceMs() const {
  const std::int64_t start = startMs_.value_or(0);
  return restartAtMs_ ? std::max(start, *restartAtMs_ + restartMs_) : start;
}

// A link starts over when its settings change, and when the module comes back up.
std::int64_t TModuleActivity::since(std::optional<std::int64_t> changedMs) const {
  return changedMs ? std::max(upSinceMs(), *changedMs) : upSinceMs();
}

std::uint8_t TModuleActivity::connection(std::int64_t nowMs, std::int64_t openSinceMs, int index) const {
  if (nowMs < openSinceMs) return kLinkClosed;
  const std::int64_t step = (nowMs - openSinceMs) / std::max(1, config_.linkStepMs);
  return kConnectionCycle[static_cast<std::size_t>((step + index) % std::ssize(kConnectionCycle))];
}

// Byte 0 the module, bytes 1..4 its connections; a connection is in use when the settings
// give it a TCP port. Restarting or in a collision, the module has no connection at all.
TBytes TModuleActivity::ethernetState(const TParamStore& store, std::int64_t nowMs) const {
  TBytes block(kEthernetStateSize, 0);
  if (restarting(nowMs)) {
    block[0] = kRestarting;
    return block;
  }
  if (config_.collision) {
    block[0] = kCollision;
    return block;
  }
  block[0] = kReady;
  const std::int64_t openSince = since(ethernetChangedMs_);
  for (int n = 0; n < kEthernetConnections; ++n) {
    if (le16At(store, kEthernetSettings, 18 + 2 * static_cast<std::size_t>(n)) == 0) continue;
    block[0] |= static_cast<std::uint8_t>(1 << n);
    block[1 + static_cast<std::size_t>(n)] = connection(nowMs, openSince, n);
  }
  return block;
}

TBytes TModuleActivity::wifiState(const TParamStore& store, std::int64_t nowMs) const {
  TBytes block(kWifiStateSize, 0);
  if (restarting(nowMs)) {
    block[kWifiModuleAt] = kRestarting;
    block[kRestartStageAt] = restartStage(nowMs);
    return block;
  }
  const std::uint8_t japFlags = byteAt(store, kJapBlock, 18);
  const bool wrongPassword = config_.japPassword && *config_.japPassword != textOf(store, kJapPassword);
  const TBytes japAddress = japFlags & 0x02 ? addressMaskGateway(kDhcpAddress, kMask24, kDhcpGateway)
                                            : bytesAt(store, kJapBlock, 0, 12);
  const TApLink jap =
      accessPoint(japFlags & 0x01, since(japChangedMs_), nowMs, config_.joinMs, wrongPassword, japAddress);

  TBytes sapAddress = bytesAt(store, kSapBlock, 0, 12);
  if (std::all_of(sapAddress.begin(), sapAddress.begin() + 4, [](std::uint8_t b) { return b == 0; }))
    sapAddress = addressMaskGateway(kOwnApAddress, kMask24, kOwnApAddress);
  const TApLink sap =
      accessPoint(byteAt(store, kSapBlock, 22) & 0x01, since(sapChangedMs_), nowMs, config_.joinMs, false, sapAddress);

  const bool server = le16At(store, kTcpServer, 0) != 0;
  put(block, kJapAddressAt, jap.address);
  block[kJapStateAt] = jap.state;
  put(block, kSapAddressAt, sap.address);
  block[kSapStateAt] = sap.state;
  block[kWifiModuleAt] = static_cast<std::uint8_t>(kReady | (jap.upAtMs ? 0x01 : 0) | (sap.upAtMs ? 0x02 : 0) |
                                                   (server ? 0x04 : 0));
  // The server's clients come over whichever link came up first.
  if (server && (jap.upAtMs || sap.upAtMs)) {
    const std::int64_t openSince = std::min(jap.upAtMs.value_or(std::numeric_limits<std::int64_t>::max()),
                                            sap.upAtMs.value_or(std::numeric_limits<std::int64_t>::max()));
    for (int n = 0; n < kWifiConnections; ++n)
      block[kWifiConnectionsAt + static_cast<std::size_t>(n)] = connection(nowMs, openSince, n);
  }
  put(block, kJapMacAt, macOf(store, 0x00));
  put(block, kSapMacAt, macOf(store, 0x01));
  return block;
}

}  // namespace sim
