#pragma once
// The GSM modem extension module behind parameter 69: its blocks with their real sizes,
// the blocks the meter's firmware does not offer (status 2), passwords that arrive
// scrambled and are kept in clear, and the commands that start a test transmission,
// a time synchronisation or a restart.
#include <string>

#include "BlockHandler.h"
#include "GsmActivity.h"
#include "GsmBlocks.h"
#include "GsmConfig.h"
#include "GsmFeatures.h"

namespace sim {

class TGsmModule final : public TBlockHandler {
 public:
  // serial: the meter's serial number; its first 8 characters key the password scrambling.
  TGsmModule(TGsmConfig config, TGsmFeatures features, std::string serial);

  // Puts the blocks of a fresh module into the store (only those the firmware offers).
  void seed(TParamStore& store) const;

  std::optional<TBlockAnswer> read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) override;
  std::optional<std::uint8_t> write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                    std::int64_t nowMs) override;

  const TGsmFeatures& features() const { return features_; }

 private:
  std::optional<std::uint8_t> refusal(const TGsmBlock& block) const;
  TBytes liveBlock(const TParamStore& store, std::uint8_t sub, std::int64_t nowMs);
  std::uint8_t command(const TParamStore& store, std::uint8_t sub, const TBytes& data, std::int64_t nowMs);
  TBytes descrambled(std::uint8_t sub, const TBytes& data) const;
  std::uint8_t idleFlags(const TParamStore& store) const;
  TGsmChannel channelOf(const TParamStore& store, std::uint8_t profile) const;

  TGsmConfig config_;
  TGsmFeatures features_;
  std::string serial_;
  TGsmActivity activity_;
};

}  // namespace sim
