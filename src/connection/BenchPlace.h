#pragma once
// Asking the CLOU bench control program to switch its bench to a place before the
// connection talks to it. The control program listens on a Unix datagram socket named
// after its window title (see BenchControlSocketPath); the request is the text
// "select <place>" and the answer the decimal integer it returns: the place on success,
// 0 when its direct-control window is not open, -1 for a wrong place, -2 when setting
// the place failed.
#include <string>

// "<dir>/<title>.sock", dir = $XDG_RUNTIME_DIR/clou-bench, or /tmp/clou-bench-<uid>
// without a runtime directory; "/" in the title becomes "_".
std::string BenchControlSocketPath(const std::string& title);

// name: the connection's name, "CLOU_" + digits. Reads "clou_title" and "clou_timeout"
// from the "common" section of the settings file; throws the control program's error texts.
void SelectBenchPlace(const std::string& connectionName);

// The place number of a "CLOU_" connection name: the digits right after "CLOU_" up to the
// first other character; -1 when there is none.
int BenchPlaceFromName(const std::string& connectionName);

// The answer of the control program to "select <place>" within timeoutMs; -1 when it
// does not answer. False when no control program listens under that title.
bool AskBenchControl(const std::string& title, int place, int timeoutMs, int& answer);
