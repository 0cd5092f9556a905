#pragma once
// The data of one device (a meter or an extension module) as numbered parameters with
// sub-indexes. Pure storage: who may read or write what is the device's business.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "Bytes.h"

namespace sim {

class TParamStore {
 public:
  void set(std::uint8_t param, std::uint8_t sub, TBytes data);
  // A text in a fixed-size field, zero-filled after the text (cut when longer).
  void setText(std::uint8_t param, std::uint8_t sub, std::string_view text, std::size_t size);
  // A parameter the device knows without holding data for it (the write-only ones).
  void declare(std::uint8_t param);

  const TBytes* find(std::uint8_t param, std::uint8_t sub) const;
  TBytes* find(std::uint8_t param, std::uint8_t sub);
  bool knows(std::uint8_t param) const;
  // Every cell that holds data, in the order of parameter and sub-index.
  void forEach(const std::function<void(std::uint8_t param, std::uint8_t sub, const TBytes& data)>& visit) const;

 private:
  static std::uint16_t key(std::uint8_t param, std::uint8_t sub) {
    return static_cast<std::uint16_t>(param << 8 | sub);
  }
  std::map<std::uint16_t, TBytes> cells_;
  std::set<std::uint8_t> declared_;
};

TBytes textField(std::string_view text, std::size_t size);
TBytes le16(std::uint16_t value);

}  // namespace sim
