#pragma once
// The comma-separated value list inside connection descriptions: "[5,2,,0]",
// "(3,9600,no,togle)". Reading consumes values from the front; writing appends and
// leaves trailing empty values out.
#include <cstdint>
#include <string>

class TStrPrm {
 public:
  // How a typed read went: the value was taken, the destination kept its value
  // (empty, missing or not a number), or the number does not fit the destination.
  enum class ReadResult { Taken, Kept, OutOfRange };

  TStrPrm() = default;
  explicit TStrPrm(std::string text) : rest_(std::move(text)), hasRest_(true) {}

  // Next value up to the comma; false when the list is exhausted.
  bool ReadText(std::string& value);
  ReadResult ReadU8(std::uint8_t& value);
  ReadResult ReadU32(std::uint32_t& value);
  // True for a missing, empty or non-numeric value, else value != 0.
  bool ReadBool();

  void WriteText(const std::string& value);
  void WriteInt(long long value);
  void WriteEmpty();
  const std::string& Text() const { return out_; }

 private:
  ReadResult readUnsigned(std::uint64_t max, std::uint64_t& value);
  std::string rest_;
  bool hasRest_ = false;
  std::string out_;
  int pendingSeparators_ = 0;
};

// Parses a whole decimal number ("+3" included, surrounding blanks ignored).
// Kept: not a number; OutOfRange: a number (possibly negative) above max or below 0.
TStrPrm::ReadResult parseDecimal(const std::string& text, std::uint64_t max, std::uint64_t& value);
