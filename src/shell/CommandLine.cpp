#include "CommandLine.h"

#include <algorithm>
#include <cctype>

#include "TextFile.h"

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int phaseOf(const std::string& sw) {
  if (sw == "/1" || sw == "/A") return 1;
  if (sw == "/2" || sw == "/B") return 2;
  if (sw == "/3" || sw == "/C") return 3;
  return -1;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = trim(args[i]);
    if (a.empty()) continue;
    if (a == "--batch") {
      c.batch = true;
      continue;
    }
    if (a == "--password" && i + 1 < args.size()) {
      c.password = args[++i];
      continue;
    }
    if (a[0] == '/' && !textFileExists(a)) {
      if (const int p = phaseOf(a); p > 0) c.phase = p;
      continue;  // other switches are ignored
    }
    c.macroFile = a;
    c.macroAtStart = textFileExists(a);
    break;
  }
  return c;
}

bool IsMacroFileName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".qlm";
}
