#pragma once
// Function codes, status codes and parameter numbers as the meter knows them.
#include <algorithm>
#include <array>
#include <cstdint>

#include "Bytes.h"

namespace sim {

// Functions. A read is 0x03 + 16 * phase (phase 0 = sum, 1..3 = A, B, C).
inline constexpr std::uint8_t kFnRead = 0x03;
inline constexpr std::uint8_t kFnWrite = 0x10;
inline constexpr std::uint8_t kFnPassword = 0x1F;
inline constexpr std::uint8_t kFnEndAccess = 0x20;
inline constexpr std::uint8_t kFnModuleChannel = 0x32;
inline constexpr std::uint8_t kAnswerBit = 0x80;

inline bool isReadFunction(std::uint8_t function) { return (function & 0x0F) == kFnRead && (function >> 4) <= 3; }

// The controller pre-frame that a host sends ahead of every request meant for a module's
// own controller: function 0x21, parameter 0x37, sub-index 8, data 24 80.
inline constexpr std::array<std::uint8_t, 5> kPreFrameBody{0x21, 0x37, 0x08, 0x24, 0x80};

inline bool isPreFrame(const TBytes& body) {
  return std::equal(body.begin(), body.end(), kPreFrameBody.begin(), kPreFrameBody.end());
}

// Statuses.
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusNoFunction = 1;
inline constexpr std::uint8_t kStatusNoParameter = 2;
inline constexpr std::uint8_t kStatusBadArgument = 3;
inline constexpr std::uint8_t kStatusNoAccess = 4;
inline constexpr std::uint8_t kStatusBadData = 5;
inline constexpr std::uint8_t kStatusMemoryFailure = 6;
inline constexpr std::uint8_t kStatusBusy = 7;

// Parameters.
inline constexpr std::uint8_t kParamTypeCode = 0;
inline constexpr std::uint8_t kParamTypeText = 17;
inline constexpr std::uint8_t kParamSerial = 18;
inline constexpr std::uint8_t kParamVersion = 20;
inline constexpr std::uint8_t kParamAddress = 21;
inline constexpr std::uint8_t kParamUserNumber = 22;
inline constexpr std::uint8_t kParamInterface = 23;
inline constexpr std::uint8_t kParamTime = 32;
inline constexpr std::uint8_t kParamPassword = 37;
inline constexpr std::uint8_t kParamModules = 68;
inline constexpr std::uint8_t kParamBlocks = 69;

// Module channel: parameter 0xFF routes the link back to the meter, 2 and 3 to slots 1, 2;
// the sub-index is the mode the channel is opened in.
inline constexpr std::uint8_t kChannelMeter = 0xFF;
inline constexpr std::uint8_t kChannelSlot1 = 2;
inline constexpr std::uint8_t kChannelSlot2 = 3;
inline constexpr std::uint8_t kChannelModeInterface = 1;  // the module's serial interface settings
inline constexpr std::uint8_t kChannelModeConfig = 2;     // reading and writing its configuration
inline constexpr std::uint8_t kChannelModeState = 5;      // watching its state

inline constexpr std::size_t kPasswordLength = 8;
inline constexpr std::size_t kSerialLength = 10;

}  // namespace sim
