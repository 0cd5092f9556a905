#pragma once
// The program's command line: "/1", "/2", "/3" (or "/A", "/B", "/C") select the measuring
// phase of every read; the first other argument names a macro to run at start.
// "--batch" runs that macro without a window; "--password TEXT" answers its password prompts.
#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
  int phase = 0;
  std::string macroFile;      // the first argument after the switches, if any
  bool macroAtStart = false;  // it names an existing file
  bool batch = false;
  std::optional<std::string> password;
};

// args without the program name. An argument that names an existing file is the macro
// even when it begins with "/" (absolute paths do here).
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// ".qlm", letter case ignored.
bool IsMacroFileName(const std::string& path);
