#pragma once
// What an Ethernet or Wi-Fi module is doing, on the meter's clock: its links coming up,
// its TCP connections opening, carrying data and closing, a restart going through its
// stages. Like the GSM module's activity nothing runs by itself: the state blocks (69/155,
// 69/180) are worked out from the module's settings and the time since the event that
// started what is shown (the module's start, the end of a restart, new link settings).
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "ParamStore.h"

namespace sim {

struct TNetModuleConfig {
  // false: the state blocks read as stored (fresh zeros, or what --load-blocks put there),
  // for a host that wants to see one exact state.
  bool liveState = true;
  int linkStepMs = 1000;  // how long a connection stays in each of its states
  int joinMs = 2000;      // Wi-Fi: joining the external access point, creating the own one
  bool collision = false;  // Ethernet: another device on the network has the module's address
  // Wi-Fi: the password the external access point expects; unset: it takes any.
  std::optional<std::string> japPassword;
};

// Connection states of the state blocks.
inline constexpr std::uint8_t kLinkClosed = 0;
inline constexpr std::uint8_t kLinkWaiting = 20;
inline constexpr std::uint8_t kLinkConnecting = 23;
inline constexpr std::uint8_t kLinkDisconnecting = 28;
inline constexpr std::uint8_t kLinkReceiving = 129;
inline constexpr std::uint8_t kLinkSending = 131;

class TModuleActivity {
 public:
  TModuleActivity(std::uint8_t moduleCode, TNetModuleConfig config, int restartMs);

  // Every block request: the module counts as started at the first one it hears.
  void heard(std::int64_t nowMs);
  void restart(std::int64_t nowMs);
  // A block was written: new link settings make the module try that link anew.
  void written(std::uint8_t sub, std::int64_t nowMs);

  // The living contents of a state block; nullopt for the other blocks, and for all of
  // them when the living state is off.
  std::optional<TBytes> stateBlock(const TParamStore& store, std::uint8_t sub, std::int64_t nowMs) const;

 private:
  TBytes ethernetState(const TParamStore& store, std::int64_t nowMs) const;
  TBytes wifiState(const TParamStore& store, std::int64_t nowMs) const;
  bool restarting(std::int64_t nowMs) const;
  std::uint8_t restartStage(std::int64_t nowMs) const;
  std::int64_t upSinceMs() const;
  std::int64_t since(std::optional<std::int64_t> changedMs) const;
  std::uint8_t connection(std::int64_t nowMs, std::int64_t openSinceMs, int index) const;

  std::uint8_t code_;
  TNetModuleConfig config_;
  int restartMs_;
  std::optional<std::int64_t> startMs_;
  std::optional<std::int64_t> restartAtMs_;
  std::optional<std::int64_t> ethernetChangedMs_, japChangedMs_, sapChangedMs_;
};

}  // namespace sim
