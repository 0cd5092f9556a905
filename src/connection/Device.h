#pragma once
// The face of the meter link for the rest of the program: read or write a numbered
// parameter, log in with a password, end the access, route the link to a module.
#include <cstdint>
#include <memory>
#include <string>

#include "Connection.h"
#include "DeviceException.h"

inline constexpr const char* kDefaultPassword = "58203146";

// Password levels of the meter.
enum : int { kLevelMain = 0, kLevelAdditional = 1 };

// Authorize flags.
enum : int {
  kAuthDefaultMain = 0x01,
  kAuthDefaultAdditional = 0x02,
  kAuthPromptMain = 0x04,
  kAuthPromptAdditional = 0x08,
  kAuthPromptAdditionalOnly = 0x80,
};

class TDevice {
 public:
  TDevice();
  ~TDevice();

  std::uint16_t DeviceTypeCode = 0;
  std::unique_ptr<TConnection> Connection;
  int AnswerLength = 0;                     // counted from the slot byte: data bytes = AnswerLength - 4
  const std::uint8_t* AnswerData = nullptr;  // first data byte after the status
  int Phase = 0;                            // 0 sum of phases, 1..3 phase A, B, C

  const std::uint8_t* ReadParam(std::uint8_t param, std::uint8_t sub = 0, int timeout = 0);
  const std::uint8_t* Request(std::uint8_t function, std::uint8_t param, std::uint8_t sub, int timeout, int length,
                              const std::uint8_t* data);
  const std::uint8_t* WriteParam(std::uint8_t param, std::uint8_t sub, int timeout, int length,
                                 const std::uint8_t* data);
  // Number of data bytes of the last answer (after the status), never negative.
  int DataLength() const { return AnswerLength > 4 ? AnswerLength - 4 : 0; }

  bool TryPassword(int level, const std::string& password);
  void Authorize(int flags);
  void CloseAccess();
  void ChangePassword(const std::string& text);

  int GetDeviceType();
  int ReadSoftwareVersion();

  int OpenModuleChannel(int slot, int mode);
  void CloseModuleChannel();
  void SkipEchoCheckOnce() { Connection->SkipEchoCheckOnce(); }

  // Builds the port from the description and opens it; the keep-open value.
  int Connect(const std::string& description);
  void Disconnect();
  // Disconnects and lets go of the port itself, so another user may open its device: a
  // modem port whose call is down keeps its serial port open otherwise.
  void ReleasePort();

  TLinkStatistics GetStatistics() const { return Connection->GetStatistics(); }
  void ResetStatistics() { Connection->ResetStatistics(); }

 private:
  class BusyGuard;
  std::uint8_t runExchange(TFrameRequest& request);
  bool busy_ = false;
};

// Ends the meter's password access when the flow that obtained it ends, on success
// and failure alike: write access must never stay open behind the user's back.
// Close() ends it explicitly and reports its errors; the destructor swallows them
// (the original error is the one worth showing) and skips the request when the meter
// stopped answering.
class TAccessGuard {
 public:
  explicit TAccessGuard(TDevice& device) : device_(device) {}
  ~TAccessGuard();
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;
  void Close();

 private:
  TDevice& device_;
  bool closed_ = false;
};

// 8 bytes as the meter takes a password: cp1251, padded with spaces or cut.
std::string PasswordBytes(const std::string& text);
