#pragma once
// What every fuzz target shares: a folder of its own for the files it writes, and the
// check that reports a broken property as a finding (libFuzzer keeps the input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// A folder under $TMPDIR (else /dev/shm, else /tmp) made once per process and removed at its end; files
// of the targets never go into the checkout.
const std::string& TempFolder();
// Writes bytes to name inside TempFolder() and returns the path.
std::string WriteTempFile(const std::string& name, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);

// Prints what broke and the values involved, then aborts: libFuzzer saves the input.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

// Printable form of a byte string for the failure messages ("a\x00b").
std::string Shown(std::string_view bytes);

}  // namespace fuzz

#define FUZZ_CHECK(cond, what)                                  \
  do {                                                          \
    if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, (what));      \
  } while (false)
