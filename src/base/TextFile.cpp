#include "TextFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "Cp1251.h"

namespace {

// Editors on other systems like to start UTF-8 files with a byte-order mark; it is no
// part of the first line (a macro's first command, a connection's name). A tool that adds
// one to a file that has one leaves two, and the second would hide the first line's
// section header until the file is next written.
std::string withoutByteOrderMark(std::string raw) {
  while (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
  return raw;
}

// A link (connection.cfg pointing into a shared folder) keeps being a link: the file it
// names is the one replaced.
std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void writeFailed(const std::string& path, int error) {
  throw std::runtime_error("Ошибка записи файла " + path + " (" + std::strerror(error) +
                           "): файл остался прежним");
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> readTextFileLines(const std::string& path) {
  // A folder (or a device) where a file is expected reads as a missing file.
  if (!textFileExists(path)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string raw;
  try {
    raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
  const std::string text = decodeFileText(withoutByteOrderMark(raw));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

bool textFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void writeTextFileAtomically(const std::string& path, const std::string& bytes, unsigned newFileMode) {
  // The new text goes to a file beside the old one and replaces it in one rename: a full
  // disk or a killed program leaves the old file whole, never a cut one.
  const std::string target = resolvedPath(path);
  std::string temp = folderOf(target) + "/.gsm-service-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) writeFailed(path, errno);
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : static_cast<mode_t>(newFileMode);
  int error = 0;
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    writeFailed(path, error);
  }
}

void writeTextFileLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  writeTextFileAtomically(path, encodeFileText(text));
}
