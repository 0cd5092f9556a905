#pragma once
// Line files of the program ("connection.cfg", lists, INI files): cp1251 on disk,
// UTF-8 accepted on read, CR LF or LF line ends.
#include <string>
#include <vector>

// Missing or unreadable file: empty list.
std::vector<std::string> readTextFileLines(const std::string& path);
bool textFileExists(const std::string& path);
// Writes the lines in cp1251 with CR LF; throws std::runtime_error naming the file on failure.
void writeTextFileLines(const std::string& path, const std::vector<std::string>& lines);
