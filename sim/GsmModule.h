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
  // serial: the serial number of the device addressed; its first 8 characters key the
  // password scrambling. longTexts: the module of a two-slot meter, whose text blocks
  // (129..135) read as 82 bytes and whose NTP block (138) as 84, one zero more than a
  // write brings.
  TGsmModule(TGsmConfig config, TGsmFeatures features, std::string serial, bool longTexts = false);

  // Puts the blocks of a fresh module into the store (only those the firmware offers).
  void seed(TParamStore& store) const;

  std::optional<TBlockAnswer> read(TParamStore& store, std::uint8_t sub, std::int64_t nowMs) override;
  std::optional<std::uint8_t> write(TParamStore& store, std::uint8_t sub, const TBytes& data,
                                    std::int64_t nowMs) override;

  int restarts() const override { return restarts_; }
  int syncs() const override { return syncs_; }

  const TGsmFeatures& features() const { return features_; }

 private:
  std::optional<std::uint8_t> refusal(const TGsmBlock& block) const;
  std::size_t readSize(const TGsmBlock& block) const;
  TBytes liveBlock(const TParamStore& store, std::uint8_t sub, std::int64_t nowMs);
  std::uint8_t command(const TParamStore& store, std::uint8_t sub, const TBytes& data, std::int64_t nowMs);
  TBytes descrambled(std::uint8_t sub, const TBytes& data) const;
  std::uint8_t idleFlags(const TParamStore& store) const;
  TGsmChannel channelOf(const TParamStore& store, std::uint8_t profile) const;

  TGsmConfig config_;
  TGsmFeatures features_;
  std::string serial_;
  bool longTexts_;
  TGsmActivity activity_;
  int restarts_ = 0;
  int syncs_ = 0;
};

}  // namespace sim
