#pragma once
// Numbers from the settings file. A number the user wrote is used only when it lies in
// its range: a value that would wrap or overflow in the arithmetic behind it ends the
// operation with a message that names the key, its section, the file and the range.
#include <string>

class TIniFile;

// The key's value, or def when the key is missing or empty. Throws std::runtime_error
// when the value is not a whole number or lies outside min..max.
long long ReadCheckedNumber(const TIniFile& ini, const std::string& section, const std::string& key, long long def,
                            long long min, long long max);

// The message for a value outside its range (also for values computed from a key).
std::string SettingsNumberError(const TIniFile& ini, const std::string& section, const std::string& key,
                                const std::string& value, long long min, long long max);
