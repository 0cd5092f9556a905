/*
 * Converts between Windows-1251 bytes and UTF-8 using one table for bytes 0x80..0xBF and
 * arithmetic for the rest, and chooses the encoding of text files. Decoding never fails. Encoding
 * fails on the first character the code page lacks or on malformed UTF-8. decodeFileText and
 * encodeFileText work as a pair, the second checking its output against the first.
 */
#include "Cp1251.h"

#include <array>
#include <cstdint>

namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t byteToCodePoint(unsigned char b) {
  if (b < 0x80) return b;
  // The Cyrillic block is contiguous, so 0xC1 gives 0x0410 + 1 = U+0411.
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

std::optional<unsigned char> codePointToByte(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<unsigned char>(0xC0 + (cp - 0x0410));
  // Anything outside ASCII and U+0410..U+044F is found by a linear search of the 64 table entries.
  // Its byte is 0x80 plus its index.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at pos; returns its length, 0 when it is malformed
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeUtf8At(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len;
  char32_t min;
  // Continuation bytes 0x80..0xBF and lead bytes from 0xF8 up fall to the final else and count as
  // malformed.
  if (b0 < 0x80) { cp = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, so nothing is read past the
  // end.
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, byteToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> utf8ToCp1251(std::string_view utf8, std::size_t* badOffset) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8At(utf8, pos, cp);
    // A malformed sequence and a character the code page lacks fail alike. Either way the reported
    // offset is that of the sequence's first byte.
    const auto byte = len ? codePointToByte(cp) : std::nullopt;
    if (!byte) {
      if (badOffset) *badOffset = pos;
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
    pos += len;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8At(bytes, pos, cp);
    if (!len) return false;
    pos += len;
  }
  return true;
}

std::string decodeFileText(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  // Pure ASCII reads the same in both encodings, so it is returned unchanged without a UTF-8
  // check.
  if (ascii) return std::string(bytes);
  if (isValidUtf8(bytes)) return std::string(bytes);
  // Invalid UTF-8 is taken as cp1251, which always decodes because every byte has a character.
  return cp1251ToUtf8(bytes);
}

std::string encodeFileText(std::string_view utf8) {
  auto cp = utf8ToCp1251(utf8);
  // Some short Cyrillic texts are valid UTF-8 in cp1251 too ("Щ№5" is D9 B9 35): a reader
  // would take them for UTF-8 and get other text, so those stay UTF-8 on disk.
  if (cp && decodeFileText(*cp) == utf8) return *cp;
  return std::string(utf8);
}
