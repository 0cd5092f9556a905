#include "ProgramFolder.h"

#include <cstdlib>
#include <unistd.h>

std::string programFolder() {
  if (const char* home = std::getenv("GSM_SERVICE_HOME"); home && *home) {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
  }
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string programFile(const std::string& name) { return programFolder() + "/" + name; }

std::string settingsFilePath() { return programFile("zpr417.cfg"); }
