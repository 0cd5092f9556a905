#pragma once
// The program's command line: "/1", "/2", "/3" (or "/A", "/B", "/C") select the measuring
// phase of every read; the first other argument names a macro to run at start.
// "--batch" runs that macro without a window; "--password-file FILE" (or the unsafe
// "--password TEXT") answers its password prompts; "--test-timeout SECONDS" limits how
// long an unattended test transmission is watched. "--trace FILE" writes every frame, AT
// line and link event of the run to FILE, passwords masked.
#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
  int phase = 0;
  std::string macroFile;      // the first argument after the switches, if any
  bool macroAtStart = false;  // it names an existing file
  bool batch = false;
  std::optional<std::string> password;
  std::optional<std::string> passwordFile;
  int passwordArgIndex = -1;  // index in args of the --password value, to be blanked
  int testTimeoutSeconds = 300;
  std::optional<std::string> traceFile;
  std::string usageError;     // not empty: the command line cannot be used
};

// args without the program name. An argument that names an existing file is the macro
// even when it begins with "/" (absolute paths do here).
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// ".qlm", letter case ignored.
bool IsMacroFileName(const std::string& path);

// The file a "Макрокоманды" item runs: its caption (the name up to the first ".") +
// ".qlm"; a listed "JOB.QLM" has no "JOB.qlm" beside it on a case-sensitive disk, and then
// it is the listed file itself.
std::string MenuMacroFile(const std::string& listedFile);
