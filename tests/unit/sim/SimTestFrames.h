#pragma once
// Frames for the virtual meter tests, written out byte by byte as they appear on the line.
#include <cstdint>
#include <sstream>
#include <string>

#include "Bytes.h"
#include "SimCrc.h"

namespace simtest {

using sim::TBytes;

// "01 03 00" -> {0x01, 0x03, 0x00}
inline TBytes hex(const std::string& text) {
  std::istringstream in(text);
  TBytes bytes;
  std::string item;
  while (in >> item) bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
  return bytes;
}

inline TBytes ascii(const std::string& text) { return TBytes(text.begin(), text.end()); }

inline TBytes concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline TBytes withCrc(TBytes frame, bool complemented) {
  sim::appendCrc(frame, complemented);
  return frame;
}

// Mode N request or answer: address, body, CRC as is.
inline TBytes frameN(std::uint8_t address, const TBytes& body) {
  return withCrc(concat({{address}, body}), false);
}

// Mode S: FF 7F 00, 8 serial characters, body, complemented CRC.
inline TBytes frameS(const std::string& serial8, const TBytes& body) {
  return withCrc(concat({hex("FF 7F 00"), ascii(serial8), body}), true);
}

}  // namespace simtest
