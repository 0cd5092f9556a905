#pragma once
// Line files of the program ("connection.cfg", lists, INI files): cp1251 on disk,
// UTF-8 accepted on read, CR LF or LF line ends.
#include <string>
#include <vector>

// Missing or unreadable file: empty list. A UTF-8 byte-order mark is dropped.
std::vector<std::string> readTextFileLines(const std::string& path);
bool textFileExists(const std::string& path);
// Writes the lines in cp1251 with CR LF; throws std::runtime_error naming the file on
// failure, and then the old file is as it was.
void writeTextFileLines(const std::string& path, const std::vector<std::string>& lines);
// Replaces the file's bytes through a temporary file in the same folder and a rename. An
// existing file keeps its permissions; a new one gets newFileMode.
void writeTextFileAtomically(const std::string& path, const std::string& bytes, unsigned newFileMode = 0644);
