#pragma once
// A refusal by the meter: the non-zero status byte of its answer, with the text the
// user reads. Codes 100-104 are the link's own failures in the same table.
#include <stdexcept>
#include <string>

class TDeviceException : public std::runtime_error {
 public:
  explicit TDeviceException(int code);
  static std::string MessageFor(int code);
  int Code;
};
