/*
 * Gives the fuzz targets one scratch folder per process, file helpers inside it and the failure
 * report. TempFolder creates the folder on its first call, in the place baseFolder picks, and
 * registers its removal at exit. WriteTempFile builds every path from that folder, so the first
 * write is what creates it. Fail prints the location and message and aborts, and Shown makes byte
 * strings printable for those messages.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fuzz {

namespace {

// Files are written through a temporary file, fsync and rename: on a disk that costs
// milliseconds per input, in memory (/dev/shm) microseconds.
std::string baseFolder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  // X_OK is needed along with W_OK to create entries inside a folder.
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

std::string makeFolder() {
  std::string pattern = baseFolder() + "/gsm-fuzz-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, and no target can run without a folder, so a failure
  // aborts.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("gsm fuzz: mkdtemp");
    std::abort();
  }
  return pattern;
}

void removeFolder() {
  std::error_code ignored;
  // The error_code overload keeps removal from throwing while the process exits.
  std::filesystem::remove_all(TempFolder(), ignored);
}

}  // namespace

const std::string& TempFolder() {
  static const std::string folder = makeFolder();
  // Registered after the folder's name exists, so it runs before the name is destroyed.
  static const bool removedAtExit = std::atexit(removeFolder) == 0;
  (void)removedAtExit;
  return folder;
}

std::string WriteTempFile(const std::string& name, std::string_view bytes) {
  const std::string path = TempFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream failed, so this one check covers both cases.
  if (!out) Fail(__FILE__, __LINE__, "cannot write " + path);
  return path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Shown(std::string_view bytes) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Backslash and quote are escaped too, so the output is unambiguous: a NUL between a and b
    // shows as a\x00b.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out + "\"";
}

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n==== property broken at %s:%d\n%s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
