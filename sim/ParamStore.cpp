/*
 * Keeps a device's cells in one map keyed by parameter and sub-index, plus a set of known
 * parameters; set marks its parameter known, declare does so without a cell.
 */
#include "ParamStore.h"

#include <algorithm>
#include <utility>

namespace sim {

TBytes textField(std::string_view text, std::size_t size) {
  // "ABC" at size 5 gives A, B, C, 0, 0; a text as long as the field gets no closing zero.
  TBytes field(size, 0);
  std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
  return field;
}

TBytes le16(std::uint16_t value) {
  // Low byte first: 0x1234 gives 0x34, 0x12.
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

void TParamStore::set(std::uint8_t param, std::uint8_t sub, TBytes data) {
  cells_[key(param, sub)] = std::move(data);
  declared_.insert(param);
}

void TParamStore::setText(std::uint8_t param, std::uint8_t sub, std::string_view text,
                          std::size_t size) {
  set(param, sub, textField(text, size));
}

void TParamStore::declare(std::uint8_t param) { declared_.insert(param); }

const TBytes* TParamStore::find(std::uint8_t param, std::uint8_t sub) const {
  const auto it = cells_.find(key(param, sub));
  return it == cells_.end() ? nullptr : &it->second;
}

TBytes* TParamStore::find(std::uint8_t param, std::uint8_t sub) {
  const auto it = cells_.find(key(param, sub));
  return it == cells_.end() ? nullptr : &it->second;
}

bool TParamStore::knows(std::uint8_t param) const { return declared_.count(param) != 0; }

void TParamStore::forEach(
    const std::function<void(std::uint8_t param, std::uint8_t sub, const TBytes& data)>& visit) const {
  // The key splits back into parameter (high byte) and sub-index (low byte); map order sorts by
  // both.
  for (const auto& [key, data] : cells_)
    visit(static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key & 0xFF), data);
}

}  // namespace sim
