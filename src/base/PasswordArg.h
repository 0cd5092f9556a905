#pragma once
// Passwords given to the command-line tools. A password typed as an argument can be
// read by every local user in the process list, so the tools take it from a file (or
// standard input) and wipe the argument bytes of the older "--password TEXT" form.
#include <istream>
#include <string>

// The first line of the file, without its line end and without a UTF-8 byte order
// mark; "-" reads standard input. The line is decoded like the program's other text
// files (UTF-8 when it is valid UTF-8, cp1251 otherwise). Throws std::runtime_error
// with a Russian message naming the file when it is missing, unreadable or empty.
std::string ReadPasswordFile(const std::string& path, std::istream& stdinStream);

// Overwrites the argument's bytes in place with zeros, so that /proc/<pid>/cmdline and
// the process list no longer show it. Call it as soon as the value has been copied.
void BlankArgument(char* arg);
