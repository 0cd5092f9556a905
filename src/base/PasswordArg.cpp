#include "PasswordArg.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

#include "Cp1251.h"

namespace {

constexpr const char* kStdinName = "-";
constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";

// The first line as it stands in the stream; false when the stream holds nothing at all.
bool firstLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (line.rfind(kUtf8Bom, 0) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string fromFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) throw std::runtime_error("Файл пароля не найден: " + path);
  std::ifstream in(path, std::ios::binary);
  // A directory opens on Linux but cannot be read; treat it like a file we may not read.
  if (!in || S_ISDIR(st.st_mode)) throw std::runtime_error("Не удается прочитать файл пароля: " + path);
  std::string line;
  if (!firstLine(in, line)) {
    if (in.bad()) throw std::runtime_error("Не удается прочитать файл пароля: " + path);
    throw std::runtime_error("Файл пароля пуст: " + path);
  }
  return line;
}

}  // namespace

std::string ReadPasswordFile(const std::string& path, std::istream& stdinStream) {
  std::string line;
  if (path == kStdinName) {
    if (!firstLine(stdinStream, line)) throw std::runtime_error("Пароль не получен со стандартного ввода");
  } else {
    line = fromFile(path);
  }
  return decodeFileText(line);
}

void BlankArgument(char* arg) {
  if (arg) ::explicit_bzero(arg, std::strlen(arg));
}
