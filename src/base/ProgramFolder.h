#pragma once
// The program's own files ("zpr417.cfg", "modems.cfg", "sn_save.cfg", "LIST_SN/", "ports/")
// and where they are read and written.
//
// - $GSM_SERVICE_HOME set: that folder alone (tests point it at a temporary folder).
// - Installed (the executable's folder has "../share/gsm-service" beside it): the user's
//   folder $XDG_CONFIG_HOME/gsm-service (~/.config/gsm-service) is read first and is where
//   every file is written; the shared data folder (the shipped "modems.cfg", or settings an
//   administrator put there) is read when the user has no copy of that file.
// - Otherwise (a build tree, a copied executable): the executable's folder alone.
//
// No path returned ends in a slash.
#include <functional>
#include <string>

// Where the program's files live; worked out from the executable's path and the environment.
struct ProgramFolders {
  std::string user;    // read first, written to
  std::string shared;  // read second; empty when the program is not installed
  bool installed = false;  // the user folder is made (mode 0700) before a file is written there
};

// getEnv: the variable's value or nullptr (std::getenv in the program, a table in tests).
// home: the user's home folder when $HOME is not set.
ProgramFolders ResolveProgramFolders(const std::string& exePath,
                                     const std::function<const char*(const char*)>& getEnv,
                                     const std::string& home);
// The first existing of user/name and shared/name (a dangling link counts: a pinned port
// whose device is unplugged must still be said so), else user/name.
std::string FindFolderFile(const ProgramFolders& folders, const std::string& name);
// user/name, ready to be written: for an installed program the user folder is created (0700)
// and a file that only the shared folder has is copied there first, so that changing one key
// of it keeps the rest. Never throws: a folder that cannot be made shows when the file is
// written (the writer's error names the file).
std::string PrepareFolderFileForWriting(const ProgramFolders& folders, const std::string& name);

// The folders of the running program.
ProgramFolders programFolders();
// The folder the program writes its files to ($GSM_SERVICE_HOME, the user folder of an
// installed program, or the executable's folder).
std::string programFolder();
// A file or folder of the program to be read: FindFolderFile of programFolders().
std::string programFile(const std::string& name);
// A file or folder of the program to be written: PrepareFolderFileForWriting.
std::string writableProgramFile(const std::string& name);
// The settings file "zpr417.cfg", to be read.
std::string settingsFilePath();
// The settings file "zpr417.cfg", to be written (a key set, the window placement saved).
std::string writableSettingsFilePath();
