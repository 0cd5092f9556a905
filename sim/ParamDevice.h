#pragma once
// What a meter and an extension module's controller have in common: parameters that are
// read and written by number, and a password access with two levels. The meter adds the
// addressing, the module channel and the faults around it (TVirtualMeter).
#include <cstdint>
#include <memory>
#include <string>

#include "BlockHandler.h"
#include "Bytes.h"
#include "ParamStore.h"

namespace sim {

struct TDeviceAnswer {
  std::uint8_t status = 0;
  TBytes data;
};

struct TAccessRules {
  std::string password = "58203146";   // level 0, main
  std::string password2 = "58203146";  // level 1, additional
  // A real meter lets anyone nudge its clock a little (time write, sub-index 0); some
  // firmware insists on the password even for that.
  bool freeTimeCorrection = true;
  // Access ends with function 0x20, or this long after the password was accepted
  // (0 = only with function 0x20).
  std::int64_t accessTimeoutMs = 5 * 60 * 1000;
};

// The meter lets its additional password change its network address; a module's own
// controller keeps its addresses, like every module block, behind the main password.
enum class TDeviceRole { Meter, ModuleController };

class TParamDevice {
 public:
  explicit TParamDevice(TAccessRules rules = {}, TDeviceRole role = TDeviceRole::Meter);

  TParamStore& store() { return store_; }
  const TParamStore& store() const { return store_; }
  TAccessRules& rules() { return rules_; }
  // The module's own rules for parameter 69; without them the blocks are a plain store.
  void setBlockHandler(std::unique_ptr<TBlockHandler> handler) { blocks_ = std::move(handler); }
  TBlockHandler* blockHandler() { return blocks_.get(); }

  // body: function, parameter, sub-index, data. Answers with the status and the data.
  TDeviceAnswer handle(const TBytes& body, std::int64_t nowMs);

  // -1 without access, else the level the last accepted password opened (0 main, 1 additional).
  int accessLevel(std::int64_t nowMs) const;
  const std::string& password(int level) const;

 private:
  TDeviceAnswer read(std::uint8_t param, std::uint8_t sub, std::int64_t nowMs);
  TDeviceAnswer write(std::uint8_t param, std::uint8_t sub, const TBytes& data, std::int64_t nowMs);
  TDeviceAnswer login(std::uint8_t level, const TBytes& data, std::int64_t nowMs);
  std::uint8_t checkWrite(std::uint8_t param, std::uint8_t sub, std::size_t length,
                          std::int64_t nowMs) const;
  bool mayWrite(std::uint8_t param, std::uint8_t sub, std::int64_t nowMs) const;
  void storeWrite(std::uint8_t param, std::uint8_t sub, const TBytes& data);

  TParamStore store_;
  TAccessRules rules_;
  TDeviceRole role_;
  std::unique_ptr<TBlockHandler> blocks_;
  int level_ = -1;
  std::int64_t grantedAtMs_ = 0;
};

// Pads with spaces or cuts to the 8 characters a password always has on the line.
std::string passwordField(const std::string& text);

}  // namespace sim
