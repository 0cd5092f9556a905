#pragma once
// Windows-1251 <-> UTF-8. Inside the program every string is UTF-8; meter text
// fields and the program's files are cp1251, so conversion happens at those edges only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Every byte has a character: the one hole of the code page (0x98) maps to U+0098,
// so any byte string survives a round trip.
std::string cp1251ToUtf8(std::string_view bytes);

// Empty optional when the text holds a character the code page cannot hold or is not
// valid UTF-8; badOffset then receives the byte offset of the offending character.
std::optional<std::string> utf8ToCp1251(std::string_view utf8, std::size_t* badOffset = nullptr);

bool isValidUtf8(std::string_view bytes);

// How the program reads its text files: a file that is valid UTF-8 and holds non-ASCII
// bytes was written by a UTF-8 editor; anything else is cp1251 as the program writes it.
std::string decodeFileText(std::string_view bytes);

// The cp1251 bytes of a UTF-8 text, or the UTF-8 text itself when the code page cannot
// hold it (nothing is ever replaced by "?") or when its cp1251 bytes would read back as
// UTF-8: decodeFileText of the result gives the UTF-8 text back.
std::string encodeFileText(std::string_view utf8);
