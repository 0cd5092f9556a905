#pragma once
#include <string>

// The folder of the settings file, "modems.cfg", "sn_save.cfg", "LIST_SN/" and "ports/":
// $GSM_SERVICE_HOME when set (tests point it at a temporary folder), otherwise the
// folder of the running executable. No trailing slash.
std::string programFolder();
// programFolder() + "/" + name
std::string programFile(const std::string& name);
// The settings file "zpr417.cfg" in the program folder.
std::string settingsFilePath();
