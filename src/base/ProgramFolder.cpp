#include "ProgramFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextFile.h"

// The shared data folder as seen from the folder of the installed executables; the build
// passes the relative path between the install's bin and data folders.
#ifndef GSM_DATA_FROM_BIN
#define GSM_DATA_FROM_BIN "../share/gsm-service"
#endif

namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string folderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat: a link counts as there even when what it names is not.
bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (a relative
// one is to be ignored), else ~/.config.
std::string userConfigHome(const std::function<const char*(const char*)>& getEnv, const std::string& home) {
  if (const char* xdg = getEnv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return withoutTrailingSlash(xdg);
  const char* h = getEnv("HOME");
  const std::string base = h && *h ? std::string(h) : home;
  return withoutTrailingSlash(base.empty() ? std::string(".") : base) + "/.config";
}

// Makes the folder and any missing parents, each private to the user (the folder keeps the
// settings and serial-number lists of one person).
void makePrivateFolders(const std::string& folder) {
  std::string path;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    if (!path.empty() && !isFolder(path) && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string executablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::string homeFromPasswd() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

}  // namespace

ProgramFolders ResolveProgramFolders(const std::string& exePath,
                                     const std::function<const char*(const char*)>& getEnv,
                                     const std::string& home) {
  if (const char* h = getEnv("GSM_SERVICE_HOME"); h && *h) return {withoutTrailingSlash(h), {}, false};
  if (exePath.empty()) return {".", {}, false};
  const std::string exeFolder = folderOf(exePath);
  const std::string shared = fs::path(exeFolder + "/" + GSM_DATA_FROM_BIN).lexically_normal().string();
  if (!isFolder(shared)) return {exeFolder, {}, false};
  return {userConfigHome(getEnv, home) + "/gsm-service", withoutTrailingSlash(shared), true};
}

std::string FindFolderFile(const ProgramFolders& folders, const std::string& name) {
  const std::string own = folders.user + "/" + name;
  if (folders.shared.empty() || entryExists(own)) return own;
  const std::string shipped = folders.shared + "/" + name;
  return entryExists(shipped) ? shipped : own;
}

std::string PrepareFolderFileForWriting(const ProgramFolders& folders, const std::string& name) {
  const std::string own = folders.user + "/" + name;
  if (!folders.installed) return own;
  makePrivateFolders(folderOf(own));
  const std::string shipped = folders.shared + "/" + name;
  if (!entryExists(own) && isRegularFile(shipped)) {
    try {
      writeTextFileAtomically(own, readBytes(shipped), 0644);
    } catch (const std::exception&) {
      // The writer meets the same folder and says what is wrong with it.
    }
  }
  return own;
}

ProgramFolders programFolders() {
  // The password database is asked only when $HOME does not say.
  const char* home = std::getenv("HOME");
  return ResolveProgramFolders(executablePath(), [](const char* name) { return std::getenv(name); },
                               home && *home ? std::string() : homeFromPasswd());
}

std::string programFolder() { return programFolders().user; }

std::string programFile(const std::string& name) { return FindFolderFile(programFolders(), name); }

std::string writableProgramFile(const std::string& name) { return PrepareFolderFileForWriting(programFolders(), name); }

std::string settingsFilePath() { return programFile("zpr417.cfg"); }

std::string writableSettingsFilePath() { return writableProgramFile("zpr417.cfg"); }
