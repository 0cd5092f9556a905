#pragma once
// "connection.cfg" (working directory): one connection description per line, kept
// sorted; and the serial-number lists ("sn_save.cfg" in the program folder, user
// lists "*.snlst", by default in its LIST_SN folder).
#include <string>
#include <vector>

inline constexpr const char* kConnectionFile = "connection.cfg";
inline constexpr const char* kDefaultConnection = "Opto(1)";

// Sorted lines of the file; the single line "Opto(1)" when it is missing or empty.
std::vector<std::string> LoadConnectionList(const std::string& path = kConnectionFile);
// Writes the lines as they are (cp1251); throws naming the file when it cannot be written.
void SaveConnectionList(const std::vector<std::string>& lines, const std::string& path = kConnectionFile);
// Sorts like the list in the main window: letter case ignored, Cyrillic included.
void SortConnectionList(std::vector<std::string>& lines);
// What the list shows for a line: its name, or the whole line when it has none.
std::string ConnectionDisplayName(const std::string& line);

// The connection "cur_connection" of the settings file selects in the list; empty
// when the list is empty.
std::string SelectedConnection(const std::vector<std::string>& lines, long long index);

std::vector<std::string> LoadSerialNumberList(const std::string& path);
void SaveSerialNumberList(const std::vector<std::string>& serials, const std::string& path);
std::string SerialSaveFilePath();   // program folder / sn_save.cfg, to be read
std::string SerialListFolder();     // program folder / LIST_SN, to be read
// The same, to be written (an installed program writes to the user's folder).
std::string WritableSerialSaveFilePath();
std::string WritableSerialListFolder();
