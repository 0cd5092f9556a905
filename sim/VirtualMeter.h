#pragma once
// One virtual meter: takes a frame off the line and gives back the answer it would send,
// or nothing, as a real meter keeps quiet about frames that are damaged or meant for
// someone else. No I/O and no clock of its own: the caller says what time it is.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Bytes.h"
#include "FaultInjector.h"
#include "FrameCodec.h"
#include "GsmConfig.h"
#include "ModuleActivity.h"
#include "ParamDevice.h"

namespace sim {

struct TModuleConfig {
  std::uint8_t code = 2;                  // configured kind, descriptor byte 12 (7 and up: unknown)
  // Descriptor byte 13, the kind actually fitted, when it differs from the configured one;
  // 0 means nothing is fitted: the meter has no module to open a channel to.
  std::optional<std::uint8_t> installed;
  std::string typeId;                     // the 8 characters of the descriptor; empty: the kind's own
  std::uint8_t availability = 0xFF;       // descriptor byte 9: what a GSM module offers
  std::string firmware = "1.07";          // its own parameter 20/0
  std::string reference = "0000";         // 20/1, the checksum the firmware should have
  std::string checksum = "0000";          // 20/2, the checksum it has
  std::uint16_t baud = 9600;              // its own interface, 23/1
  std::string serial;                     // its own parameter 18; empty: the meter's
  std::optional<std::string> password;    // its controller's main password; unset: the meter's
  std::optional<std::string> password2;   // its additional password; unset: the meter's
  bool refuseChannel = false;             // the meter answers status 3 to a channel to this slot
  TGsmConfig gsm;                         // what a GSM module (code 2) carries and does
  // passwords_readable (gsm.passwordsReadable) holds for the Wi-Fi passwords too, and
  // restart_ms (gsm.restartMs) for the restart of every kind.
  TNetModuleConfig net;                   // how an Ethernet or Wi-Fi module's state lives

  std::uint8_t fitted() const { return installed.value_or(code); }
};

struct TMeterConfig {
  std::uint8_t address = 1;
  std::string serial = "1020304050";  // 10 characters; the first 8 address the meter
  std::uint16_t typeCode = 0x0103;
  bool typeCodeReadable = true;       // false: parameter 0 answers status 2
  std::string typeText = "CE308";
  std::string version = "3.65";       // 600..649 makes a two-slot meter
  std::string checksum1 = "5A3C";
  std::string checksum2 = "5A3C";
  std::string userNumber = "00000001";
  std::uint16_t baud = 9600;
  TAccessRules access;
  bool functionBit7 = true;           // real meters mark the answer's function code
  std::array<std::optional<TModuleConfig>, 2> slots{TModuleConfig{}, std::nullopt};
  TFaultConfig fault;
  // The answers to reads of this parameter start with a shorter answer whose CRC checks:
  // their first two data bytes are the CRC of the bytes before them (CrcPrefix.h).
  std::optional<std::uint8_t> crcPrefixParam;
};

struct TReply {
  TBytes bytes;
  int delayMs = 0;  // the meter thinks this long before the first byte goes out
};

class TVirtualMeter {
 public:
  explicit TVirtualMeter(TMeterConfig config = {});

  std::optional<TReply> receive(const TBytes& frame, std::int64_t nowMs = 0);

  std::uint8_t address() const;  // parameter 21/0: a write moves the meter
  // The address the meter answers to: a new one takes over when the access that wrote
  // it ends, so the end-of-access request of the same session still reaches the meter.
  std::uint8_t listeningAddress() const { return listening_; }
  std::string serial() const;    // parameter 18, 10 characters
  bool twoSlot() const;

  TParamDevice& core() { return core_; }
  // The controller of the module in slot 1 or 2; null when nothing is fitted there.
  TParamDevice* module(int slot);
  // 0 while the meter answers itself, else the slot whose module the channel reaches.
  int channel() const { return channel_; }
  // The mode the open channel was asked for (1, 2 or 5); 0 without a channel.
  std::uint8_t channelMode() const { return channelMode_; }

  TFaultInjector& faults() { return faults_; }
  void setFault(TFaultConfig fault) { faults_.setConfig(fault); }
  const TMeterConfig& config() const { return config_; }

 private:
  bool addressedToMe(const TAddressing& addressing) const;
  void followAddressWhenAccessEnded(std::int64_t nowMs);
  TBytes answerBody(const TBytes& request, std::int64_t nowMs);
  TDeviceAnswer channelRequest(std::uint8_t param, std::uint8_t mode);
  TDeviceAnswer preFrame(const TBytes& request, std::int64_t nowMs);
  TParamDevice& target(bool toController);
  void seedMeter();
  const TModuleConfig* servedModule() const;
  std::unique_ptr<TParamDevice> makeModule(const TModuleConfig& module) const;
  void seedBlocks(TParamDevice& device, const TModuleConfig* module, const std::string& serial) const;

  TMeterConfig config_;
  TParamDevice core_;
  std::array<std::unique_ptr<TParamDevice>, 2> modules_;
  int channel_ = 0;
  std::uint8_t channelMode_ = 0;
  bool controllerNext_ = false;  // the last request was the pre-frame: the next one is the module's
  std::uint8_t listening_ = 0;
  TFaultInjector faults_;
};

// The firmware number as the program derives it: the decimal digits among the first four
// characters of the version text.
int firmwareNumber(const std::string& version);

}  // namespace sim
