#pragma once
// The GSM settings file (*.gsm): every setting of the GSM page but the two passwords, in
// an INI file in cp1251, so that an engineer can keep a module's configuration before
// changing it and bring it back later, or give many meters the same one.
//
// Loading is all or nothing: the file is read into a copy of the page's record, every
// value is checked against its field, and only a file that passed as a whole replaces
// the settings. A damaged, foreign or hand-edited file with a bad value names the value
// and leaves the page as it was.
#include <string>

#include "GsmPageModel.h"
#include "GsmSettings.h"

namespace gsm {

inline constexpr const char* kGsmFileExtension = ".gsm";
inline constexpr int kGsmFileFormat = 1;

// The name with ".gsm" added when it has no extension of its own.
std::string GsmFilePath(const std::string& name);

// The file's text (UTF-8, CR LF line ends) for the settings.
std::string GsmFileText(const GsmSettings& settings);
// Writes the file through a temporary file and a rename: a failure leaves the old file.
void SaveGsmFile(const GsmSettings& settings, const std::string& path);

// The settings the file holds, laid over a copy of current: the passwords, their
// pending state and the serial number of the last exchange are current's.
GsmSettings LoadGsmFile(const GsmSettings& current, const std::string& path);

// The page's "Загрузить настройки из файла": the loaded settings replace the record.
// The page then holds one configuration again, not a half-read one.
void LoadGsmFileInto(GsmPageModel& model, const std::string& path);

// A macro's SaveGsm saves what the last Read brought from the meter of the selected
// connection; anything else (no Read yet, a Read on another connection, a Read that
// stopped halfway) would back up settings no meter holds. Throws the reason.
void RequireSettingsOfConnection(const GsmPageModel& model, const std::string& connection);

}  // namespace gsm
