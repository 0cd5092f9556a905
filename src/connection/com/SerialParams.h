#pragma once
// The serial parameter record and its text form, the part in parentheses of a serial
// connection description: port, baud, parity word, handshake word, stop bits, answer
// timeout, inter-character timeout, echo.
#include <cstdint>
#include <string>

enum : std::uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
// supply: DTR and RTS held on because the interface is powered from them;
// togle: RTS on only while sending (RS485 drivers).
enum : std::uint8_t { kHandshakeNone = 0, kHandshakeSupply = 1, kHandshakeHard = 2, kHandshakeToggle = 3 };

struct TSerialParams {
  std::uint8_t port = 1;
  std::uint32_t baud = 9600;
  std::uint8_t parity = kParityNone;
  std::uint8_t handshake = kHandshakeNone;
  std::uint8_t stopBits = 1;
  std::uint32_t answerTimeout = 0;     // ms, 0 = 2000
  std::uint32_t interCharTimeout = 0;  // ms, 0 = derived from the baud rate
  std::uint8_t echo = 0;               // 1 = the line returns every sent byte

  bool operator==(const TSerialParams&) const = default;
};

inline constexpr const char* kSerialParamError = "Ошибка задания параметров последовательного порта";

// Defaults, then every non-empty value of the text. Throws kSerialParamError when a
// number does not fit its field; range checks are the port type's business.
TSerialParams ParseSerialParams(const TSerialParams& defaults, const std::string& text);
// Fields equal to the defaults are left empty; trailing empties leave no commas.
std::string FormatSerialParams(const TSerialParams& defaults, const TSerialParams& params);

// The checks every serial port type makes; false when the record is out of range.
// Both timeouts may be at most kMaxLinkWaitMs (ten minutes).
bool SerialParamsInRange(const TSerialParams& params);

const char* ParityWord(std::uint8_t parity);
const char* HandshakeWord(std::uint8_t handshake);
