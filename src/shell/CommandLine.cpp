/*
 * Turns the program's argument list into a TCommandLine. Arguments are scanned in order: switches
 * and valued options fill fields, and the first remaining argument becomes the macro and ends the
 * scan. A usage error returns at once with the rest left unread. MenuMacroFile and IsMacroFileName
 * map a macro menu entry to the file it runs.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>

#include "TextFile.h"

namespace {

// Strips only blanks and tabs; an all-blank argument becomes empty and the parser skips it.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Any other switch gives -1 and is ignored. The phase stays 0 when no phase switch appears, and a
// later phase switch overrides an earlier one.
int phaseOf(const std::string& sw) {
  if (sw == "/1" || sw == "/A") return 1;
  if (sw == "/2" || sw == "/B") return 2;
  if (sw == "/3" || sw == "/C") return 3;
  return -1;
}

bool testTimeout(const std::string& text, int& seconds) {
  // At most five digits, so stoi cannot overflow. "300" gives 300, while "0" and "90000" fail. On
  // failure seconds keeps its old value.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(text);
  if (n < 1 || n > 86400) return false;
  seconds = n;
  return true;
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
    // The value is the raw next argument, untrimmed and taken even when it looks like a switch, so
    // "--trace --batch" traces to a file named "--batch".
    if (a == "--password" || a == "--password-file" || a == "--test-timeout" || a == "--trace") {
      if (i + 1 >= args.size()) {
        c.usageError = "после " + a + " нужно значение";
        return c;
      }
      const std::string value = args[++i];
      if (a == "--password") {
        c.password = value;
        // i has already been advanced, so this is the index of the value, not of the switch.
        c.passwordArgIndex = static_cast<int>(i);
      } else if (a == "--password-file") {
        c.passwordFile = value;
      } else if (a == "--trace") {
        c.traceFile = value;
      } else if (!testTimeout(value, c.testTimeoutSeconds)) {
        c.usageError = "неверное время --test-timeout: " + value + " (целое число секунд от 1 до 86400)";
        return c;
      }
      continue;
    }
    // A "/" argument that names an existing file falls through and becomes the macro.
    if (a[0] == '/' && !textFileExists(a)) {
      if (const int p = phaseOf(a); p > 0) c.phase = p;
      continue;  // other switches are ignored
    }
    // macroFile is set even when no such file exists; only macroAtStart tells them apart.
    c.macroFile = a;
    c.macroAtStart = textFileExists(a);
    break;
  }
  return c;
}

std::string MenuMacroFile(const std::string& listedFile) {
  // For "JOB.QLM" the caption is "JOB" and the candidate is "JOB.qlm". A name without a dot keeps
  // its whole text as the caption.
  const std::string caption = listedFile.substr(0, listedFile.find('.'));
  const std::string file = caption + ".qlm";
  if (textFileExists(file)) return file;
  // This applies only to a name with exactly one dot, so "a.b.qlm" yields "a.qlm" even when that
  // file is missing.
  if (listedFile.find('.') == listedFile.rfind('.') && IsMacroFileName(listedFile)) return listedFile;
  return file;
}

bool IsMacroFileName(const std::string& path) {
  // Only the last four characters are compared, so ".qlm" alone also counts.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".qlm";
}
