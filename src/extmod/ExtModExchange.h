#pragma once
// Pieces the module's Read and Write share: reading a block whole, and the one password
// access a write sequence holds.
#include <optional>

#include "Device.h"
#include "ExtModBlocks.h"
#include "ExtModModel.h"

namespace extmod {

// Reads parameter/index; the data bytes of the answer, checked to be at least minLength
// long ("Блок данных поврежден" otherwise). The bytes are copied: the device's answer
// buffer is overwritten by the next request.
Bytes ReadBlock(TDevice& device, std::uint8_t param, std::uint8_t sub, int minLength = 0);
void WriteBlock(TDevice& device, std::uint8_t param, std::uint8_t sub, const Bytes& data);
// The meter's (or, when addressed, the module's) serial number: the scrambling key.
std::string ReadSerial(TDevice& device);
// Version, reference checksum and checksum of the addressed device, 4 characters each.
std::string ReadVersionText(TDevice& device, std::uint8_t sub);

// The password access of one write sequence: obtained when a step first needs it, and
// ended (CloseAccess) when the sequence ends, whether it completes or fails. The access
// memo is clear before and after.
class TModuleAccess {
 public:
  TModuleAccess(TDevice& device, ExtModModel& model);
  ~TModuleAccess();
  TModuleAccess(const TModuleAccess&) = delete;
  TModuleAccess& operator=(const TModuleAccess&) = delete;

  void Require(int requirement);
  // The sequence completed: ends the access if one was obtained (its errors are reported).
  void Close();

 private:
  TDevice& device_;
  ExtModModel& model_;
  std::optional<TAccessGuard> guard_;
};

}  // namespace extmod
