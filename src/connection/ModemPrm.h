#pragma once
// Settings of a dial-up modem connection, the parameter text of a "Модем" description:
// phone, port, init string, connection wait, hold time, baud, use RLSD.
#include <cstdint>
#include <string>

struct TModemPrm {
  std::string phone;           // first character "P" pulse or "T" tone when the panel wrote it
  std::uint8_t port = 1;
  std::string init;            // modem commands without "AT"
  std::uint8_t waitSeconds = 30;
  std::uint8_t holdSeconds = 30;
  std::uint32_t baud = 9600;
  bool useRlsd = true;

  bool operator==(const TModemPrm&) const = default;
};

inline constexpr const char* kModemParamError = "Ошибка задания параметров модема";

// Defaults, then the text; throws kModemParamError for port 0 or a baud rate outside
// 100..115200, and for a number that does not fit its field.
TModemPrm ParseModemPrm(const std::string& text);
// Fields equal to their defaults are left empty, trailing ones leave nothing.
std::string FormatModemPrm(const TModemPrm& prm);
