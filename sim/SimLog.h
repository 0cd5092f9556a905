#pragma once
// The peers report what the program did to them one line at a time; meter-sim prints the
// lines on standard output (end-to-end tests read them), unit tests collect them.
#include <functional>
#include <string>

namespace sim {

using TLog = std::function<void(const std::string& line)>;

// Writes each line to standard output and flushes it; safe to share between threads.
TLog stdoutLog();

}  // namespace sim
