#pragma once
// What the meters on a line hold, as text a test can compare byte for byte: one line per
// stored parameter cell of every meter and of the controllers of its modules,
//
//   <serial> <device> <param>/<sub> <HEX>
//
// serial: the meter's serial number (10 characters); device: meter, slot1 or slot2; HEX:
// the bytes in upper-case hexadecimal without blanks, "-" for none. Module passwords are
// kept descrambled, so they show in clear. Lines starting with '#' are remarks; after each
// device's cells one remark says how many restarts (69/240) it took when that is not 0,
// and one how many time synchronisations (69/254 <- 0xCC) it started:
//
//   # <serial> <device> restarts <n>
//   # <serial> <device> syncs <n>
//
// The same text loaded at start-up sets cells before anything is asked ('*' as the serial
// sets the cell in every meter).
#include <string>

#include "VirtualLine.h"

namespace sim {

std::string dumpStores(TVirtualLine& line);

// Throws std::invalid_argument naming the line that cannot be used.
void loadStores(TVirtualLine& line, const std::string& text);

// The whole file, or std::runtime_error.
std::string readWholeFile(const std::string& path);

// Writes a temporary file beside path, readable by its owner only, and renames it over
// path once complete: a reader never sees half a file. Throws std::runtime_error.
void writeFileReplacing(const std::string& path, const std::string& content);

}  // namespace sim
